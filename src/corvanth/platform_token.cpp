#include "corvanth/platform_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/held_secrets.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "corvanth/auth_records.hpp"

namespace thevorn_overlay_lib::corvanth {
namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

base::Status write_private_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path temp = path.string() + ".tmp";
    ::unlink(temp.c_str());
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return base::fail(os_error(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::unlink(temp.c_str());
            return base::fail(os_error(code));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return base::fail(os_error(code));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return base::fail(os_error(code));
    }
    // The rename itself must survive a power cut too.
    FileDescriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return base::ok();
}

}  // namespace

PlatformTokenStore::PlatformTokenStore(std::filesystem::path local_data_dir,
                                       std::shared_ptr<platform::UserDataKeyStore> keys)
    : dir_(std::move(local_data_dir)), path_(dir_ / kPlatformTokenFile), keys_(std::move(keys)) {}

std::optional<std::string> PlatformTokenStore::load_platform_token() const {
    auto loaded = load_with_generation();
    if (!loaded) return std::nullopt;
    return std::move(loaded->token);
}

std::optional<LoadedToken> PlatformTokenStore::load_with_generation() const {
    // A save or removal between the two reads of the generation may have given us either file;
    // read again so the pair always matches.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto before = generation_.load();
        auto bytes = base::read_file(path_);
        if (!bytes || !keys_) return std::nullopt;
        auto plain = platform::unprotect_user_data(*keys_, *bytes);
        if (!plain) return std::nullopt;
        auto stored = read_stored_token(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        if (!stored) return std::nullopt;
        if (generation_.load() == before) {
            base::remember_secret(stored->token);
            return LoadedToken{std::move(stored->token), before};
        }
    }
    return std::nullopt;
}

base::Status PlatformTokenStore::save_platform_token(const std::string& token) {
    if (!keys_) return base::fail("no key store");
    const auto text = base::to_compact_json(write_stored_token(StoredToken{token}));
    auto protected_bytes = platform::protect_user_data(*keys_, text);
    if (!protected_bytes) return base::fail(std::move(protected_bytes.error()));
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return base::fail(ec.message());
    auto written = write_private_file(path_, *protected_bytes);
    if (written) {
        base::remember_secret(token);
        generation_.fetch_add(1);
    }
    return written;
}

base::Status PlatformTokenStore::delete_platform_token() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    generation_.fetch_add(1);
    if (ec) return base::fail(ec.message());
    return base::ok();
}

base::Status PlatformTokenStore::delete_if_current(std::uint64_t generation) {
    if (generation_.load() != generation) return base::ok();
    return delete_platform_token();
}

}  // namespace thevorn_overlay_lib::corvanth
