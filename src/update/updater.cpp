/*
 * Checks for a newer release and installs it over the running program. A check fetches the
 * manifest and its signature, verifies the raw bytes, and only then parses them; an install
 * repeats that check, streams the executable to a file beside the current one, and tests its size,
 * digest and ELF header before touching the program's path. The swap keeps the old program under a
 * second name until the new one reports ready, and a failed start renames it back. installing_
 * admits one install at a time.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/sha256.hpp"
#include "update/exe_paths.hpp"
#include "update/os_error.hpp"
#include "update/relaunch.hpp"

namespace thevorn_overlay_lib::update {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::update"); }

std::string http_status_text(const base::http::Response& response) {
    const auto phrase = base::http::reason_phrase(response.status);
    return fmt::format("{} {}", response.status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// The machine type our own executable carries.
constexpr std::uint16_t kOwnMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#else
#error "unknown machine type for the update check"
#endif

// A rename is recorded in the folder's own data, so the folder must be synced for the swap to
// outlast a power cut. Errors are ignored: the swap itself has already happened.
void fsync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The download's file: written as it streams, hashed and counted on the way.
class NewExecutableFile {
public:
    ~NewExecutableFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    base::Status create(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
        if (fd_ < 0) return base::fail(fmt::format("create-new: {}", os_error(errno)));
        return base::ok();
    }
    // The limit is tested before anything is hashed or written: with 8 bytes of an announced 10 on
    // disk, a chunk of 3 makes 11 and is refused whole.
    base::Status append(std::string_view chunk, std::uint64_t limit) {
        if (written_ + chunk.size() > limit) {
            return base::fail(fmt::format("download-verify: more than the announced {} bytes", limit));
        }
        hasher_.update(chunk);
        while (!chunk.empty()) {
            const auto n = ::write(fd_, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return base::fail(fmt::format("write-new: {}", os_error(errno)));
            chunk.remove_prefix(static_cast<std::size_t>(n));
            written_ += static_cast<std::uint64_t>(n);
        }
        return base::ok();
    }
    base::Status finish() {
        // fchmod sets the mode regardless of the umask, which open's 0700 is subject to. fsync
        // comes before the swap so that the program's path is not given to a file whose data has
        // yet to reach the disk.
        if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return base::fail(fmt::format("write-new: {}", os_error(errno)));
        const int fd = fd_;
        // Cleared before close, so the destructor cannot close the same number again, even when
        // close fails.
        fd_ = -1;
        if (::close(fd) != 0) return base::fail(fmt::format("write-new: {}", os_error(errno)));
        return base::ok();
    }
    std::uint64_t written() const { return written_; }
    std::string digest() { return base::hex_lower(hasher_.finish()); }

private:
    int fd_ = -1;
    std::uint64_t written_ = 0;
    base::Sha256 hasher_;
};

}  // namespace

base::Result<base::http::Client> updater_http_client(std::chrono::milliseconds timeout) {
    base::http::ClientOptions options;
    options.timeout = timeout;
    options.connect_timeout = timeout;
    options.max_body_bytes = kManifestMaxBytes;
    // A redirect to another site comes back as its 3xx answer instead of being followed.
    options.same_origin_redirects = true;
    auto client = base::http::Client::create(options);
    if (!client) return base::fail(fmt::format("http-client: {}", client.error()));
    return client;
}

base::Status verify_downloaded_exe(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail(fmt::format("open-download: {}", os_error(errno != 0 ? errno : ENOENT)));
    unsigned char header[20] = {};
    in.read(reinterpret_cast<char*>(header), 4);
    if (in.gcount() != 4) return base::fail("read-download: failed to fill whole buffer");
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return base::fail("download-not-exe");
    in.read(reinterpret_cast<char*>(header) + 4, 16);
    if (in.gcount() != 16) return base::fail("download-not-exe");
    // e_machine, little-endian on the machines we build for.
    const std::uint16_t machine = static_cast<std::uint16_t>(header[18] | (header[19] << 8));
    // On x86-64 bytes 18 and 19 are 3E 00, giving 0x003E, which is EM_X86_64 (62). EI_DATA is
    // tested as well because that byte order is what the shift assumes.
    if (header[EI_DATA] != ELFDATA2LSB || machine != kOwnMachine) return base::fail("download-not-exe");
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) size = 0;
    if (size < kMinExecutableBytes) return base::fail(fmt::format("download-too-small:{}", size));
    return base::ok();
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

base::Result<std::filesystem::path> Updater::exe_path() const {
    if (!config_.exe_path.empty()) return config_.exe_path;
    return current_exe_path();
}

// Best effort: exe.old is the program a finished update replaced, and one that cannot be deleted
// now is tried again at the next check.
void Updater::remove_old_exe() {
    auto exe = exe_path();
    if (!exe) return;
    std::error_code ec;
    std::filesystem::remove(sibling_with_extension(*exe, kOldExtension), ec);
}

UpdateStatus Updater::check_for_update() {
    remove_old_exe();
    auto client = updater_http_client(config_.check_timeout);
    if (!client) return failed_status(client.error());
    auto response = client->get(config_.platform_origin + std::string(kManifestPath));
    if (!response) return failed_status(fmt::format("fetch-failed: {}", response.error()));
    if (response->status < 200 || response->status > 299) {
        return failed_status(fmt::format("http-{}", http_status_text(*response)));
    }
    // The signature is checked over the body's exact bytes before anything reads them.
    auto signature = client->get(config_.platform_origin + std::string(kSignaturePath));
    // One error text covers a signature that cannot be fetched, one that cannot be read and one
    // that does not match; in each case the manifest is dropped unparsed.
    if (!signature || signature->status < 200 || signature->status > 299) return failed_status("manifest-signature");
    auto raw = base::read_ed25519_signature(signature->body);
    if (!raw || !base::ed25519_verify(config_.public_key, response->body, *raw)) return failed_status("manifest-signature");
    auto manifest = read_version_manifest(response->body);
    if (!manifest) return failed_status(fmt::format("json: {}", manifest.error()));
    return status_from_manifest(*manifest);
}

bool Updater::download_allowed(const std::string& url) const {
    const auto under = [&](const std::string& origin) {
        // The added "/" ends the host: without it, an origin whose host is "a.example" would also
        // accept a URL on "a.example.other". The empty test keeps an unset origin from matching a
        // URL that begins with a slash.
        return !origin.empty() && url.starts_with(origin + "/");
    };
    return under(config_.platform_origin) || under(config_.tracker_origin);
}

base::Status Updater::install_update() {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
    // one proceeds and the other fails at once instead of waiting.
    if (installing_.exchange(true)) return base::fail("update-in-progress");
    auto result = install_locked();
    if (!result) logger()->warn("update: install failed: {}", result.error());
    installing_.store(false);
    return result;
}

base::Status Updater::install_locked() {
    const auto status = check_for_update();
    if (!status.download_url || !download_allowed(*status.download_url)) return base::fail("no-download-url");
    if (!status.update_available) return base::fail("already-current");
    const auto& manifest = *status.manifest;
    if (!manifest.sha256 || !manifest.size) return base::fail("download-verify: the manifest names no sha256 and size");
    if (*manifest.size > kExecutableMaxBytes) {
        return base::fail(fmt::format("download-verify: {} bytes is over the 256 MiB limit", *manifest.size));
    }
    auto exe = exe_path();
    if (!exe) return base::fail(fmt::format("current-exe: {}", exe.error()));
    const auto new_path = sibling_with_extension(*exe, kNewExtension);
    const auto old_path = sibling_with_extension(*exe, kOldExtension);
    std::error_code ignored;
    // An earlier install that failed partway can have left its download here.
    std::filesystem::remove(new_path, ignored);

    base::http::ClientOptions options;
    options.timeout = config_.download_timeout;
    options.connect_timeout = config_.connect_timeout;
    options.stall_timeout = config_.stall_timeout;
    // The announced size is enforced while streaming, with its own error text.
    options.max_body_bytes = static_cast<std::size_t>(kExecutableMaxBytes) + 1;
    options.same_origin_redirects = true;
    auto client = base::http::Client::create(options);
    if (!client) return base::fail(fmt::format("http-client: {}", client.error()));

    NewExecutableFile file;
    bool created = false;
    std::optional<std::string> file_error;
    base::http::Request request;
    request.url = *status.download_url;
    // The file is created with the first chunk, so a request that fails before any body arrives
    // leaves none behind.
    request.on_chunk = [&](std::string_view chunk) -> base::Status {
        if (!created) {
            created = true;
            if (auto made = file.create(new_path); !made) {
                file_error = made.error();
                return made;
            }
        }
        auto appended = file.append(chunk, *manifest.size);
        if (!appended) file_error = appended.error();
        return appended;
    };
    auto response = client->send(request);
    // The HTTP status is judged first: a response outside 200 to 299 is reported as that status,
    // whatever its body did to the file.
    if (response && (response->status < 200 || response->status > 299)) {
        std::filesystem::remove(new_path, ignored);  // what was kept is the error page
        return base::fail(fmt::format("download-http-{}", http_status_text(*response)));
    }
    if (file_error) return base::fail(*file_error);
    if (!response) return base::fail(fmt::format("download: {}", response.error()));
    // With no chunk received, the file is made here to give finish() an open descriptor; the
    // checks below then reject its 0 bytes.
    if (!created) {
        if (auto made = file.create(new_path); !made) return made;
    }
    if (auto done = file.finish(); !done) return done;
    if (file.written() != *manifest.size) {
        return base::fail(fmt::format("download-verify: {} bytes, the manifest says {}", file.written(), *manifest.size));
    }
    if (file.digest() != *manifest.sha256) return base::fail("download-verify: sha256 does not match the manifest");
    if (auto verified = verify_downloaded_exe(new_path); !verified) return verified;

    // The swap: the running program stays reachable as "exe.old" (a second name for the same
    // file), then one rename puts the new one at the path. At no moment is the path empty.
    std::filesystem::remove(old_path, ignored);
    // link refuses a name that exists, hence the removal just above. It only adds a name, so a
    // failure here has changed nothing at the program's path.
    if (::link(exe->c_str(), old_path.c_str()) != 0) return base::fail(fmt::format("rename-old: {}", os_error(errno)));
    std::function<int(const char*, const char*)> rename_file = config_.rename_file;
    if (!rename_file) rename_file = [](const char* from, const char* to) { return std::rename(from, to); };
    if (rename_file(new_path.c_str(), exe->c_str()) != 0) {
        // Saved before the clean-up, which may overwrite errno.
        const int error = errno;
        std::filesystem::remove(old_path, ignored);
        return base::fail(fmt::format("rename-new: {}", os_error(error)));
    }
    fsync_folder(exe->parent_path());
    logger()->info("update: {} installed, starting it", manifest.latest);

    // Must run before the launch: the new program would otherwise find the single-instance guard
    // still held.
    if (config_.before_relaunch) config_.before_relaunch();
    auto started = relaunch_app(*exe);
    if (started && started->wait_until_ready(config_.start_wait)) {
        if (config_.leave) {
            config_.leave();
        } else {
            // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered
            // output is written out here.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        return base::ok();
    }
    // The new program did not start: it goes, and the old one takes its path back.
    if (started) started->end();
    const auto failure = started ? std::string("relaunch: new version did not start") : started.error();
    // After the swap the two names are different files, so one rename replaces the new program and
    // uses up the "exe.old" name.
    if (std::rename(old_path.c_str(), exe->c_str()) != 0) {
        logger()->error("update: cannot put the previous program back: {}", os_error(errno));
    }
    fsync_folder(exe->parent_path());
    if (config_.after_rollback) config_.after_rollback();
    logger()->warn("update: {}; the previous program is back", failure);
    return base::fail(failure);
}

}  // namespace thevorn_overlay_lib::update
