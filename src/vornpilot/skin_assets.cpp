/*
 * Turns an asset URL into a path below the cache root and, when nothing is there yet, streams the
 * body into a ".part" neighbour that is renamed into place once it is complete. A path that exists
 * is therefore taken for a whole file and answered without asking the network. Callers that want
 * the same path at the same time share one Flight: the first downloads, the others sleep until its
 * outcome is set. The mutex guards the flight table and the outcomes, not the download itself, so
 * different paths load side by side.
 */
#include "vornpilot/skin_assets.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vornpilot/service_client.hpp"

namespace thevorn_overlay_lib::vornpilot {
namespace {

namespace fs = std::filesystem;

bool segment_ok(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (const char c : segment) {
        // Where char is signed, the bytes of non-ASCII names are negative and would all fall below
        // 0x20; the cast keeps such names allowed.
        const auto byte = static_cast<unsigned char>(c);
        // A NUL would cut the path at the system call; the others have no place in a file name.
        if (c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The partial file: written in whole 64 KiB pieces, flushed to disk before it is closed so a
// power cut never leaves a renamed but empty file that would count as cached.
class PartFile {
public:
    explicit PartFile(const fs::path& path) : path_(path) {}
    // Closes a file that finish() did not get to, after an error. The file itself stays on disk;
    // CdnAssetCache::download() removes it.
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    base::Status open() {
        // O_TRUNC drops what an interrupted run left behind: a download starts from byte 0 and is
        // never resumed.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return base::fail(fmt::format("{}: {}", path_.string(), errno_text(errno)));
        return base::ok();
    }
    bool is_open() const { return fd_ >= 0; }

    base::Status write(std::string_view bytes) {
        // One call may take only part of the bytes: if 40000 of 65536 are accepted, the loop goes
        // round again with the other 25536. An interrupted call is simply repeated.
        while (!bytes.empty()) {
            const auto n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return base::fail(fmt::format("{}: {}", path_.string(), errno_text(errno)));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return base::ok();
    }

    base::Status finish() {
        if (::fsync(fd_) != 0) return base::fail(fmt::format("{}: {}", path_.string(), errno_text(errno)));
        // The member is cleared before the close, so that the destructor does not close the same
        // number again when close() reports an error; by then another thread may have been given
        // that number.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return base::fail(fmt::format("{}: {}", path_.string(), errno_text(errno)));
        return base::ok();
    }

private:
    fs::path path_;
    int fd_ = -1;
};

}  // namespace

base::Result<fs::path> cdn_cache_path(std::string_view url, std::string_view origin, const fs::path& cache_root) {
    const std::string prefix = fmt::format("{}{}", origin, kCdnFolderPath);
    if (!url.starts_with(prefix) || url.size() == prefix.size()) return base::fail("invalid-url");
    std::string_view rest = url.substr(prefix.size());
    fs::path path = cache_root;
    while (true) {
        // Without a further slash, substr(0, npos) yields the whole rest and the loop ends after
        // it. "a/b.js" gives the folder "a" and the file "b.js"; "a/" leaves an empty last segment
        // and is refused.
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        if (!segment_ok(segment)) return base::fail("invalid-url");
        path /= fs::path(std::string(segment));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return path;
}

base::Result<base::http::Client> cdn_http_client() {
    base::http::ClientOptions options;
    options.user_agent = kTrackingUserAgent;
    options.connect_timeout = std::chrono::seconds(15);
    options.timeout = std::chrono::seconds(30);
    options.max_body_bytes = kCdnMaxBytes;
    return base::http::Client::create(std::move(options));
}

base::Status download_cdn_asset(const base::http::Client& client, const fs::path& part_path, const std::string& url,
                                const CdnProgressFn& progress) {
    PartFile file(part_path);
    std::vector<char> piece;
    piece.reserve(kCdnPieceBytes);
    std::uint64_t total = 0;
    std::uint64_t written = 0;
    std::uint64_t reported = 0;
    // Keeps the real status when on_start turns the answer down, because the error it returns
    // there is only a marker. It is looked at before the general error of send().
    std::optional<int> refused_status;

    const auto send_progress = [&] {
        if (!progress) return;
        base::OrderedJson payload = base::OrderedJson::object();
        payload["received"] = written;
        payload["total"] = total;
        payload["url"] = url;
        progress(payload);
    };
    const auto flush_piece = [&]() -> base::Status {
        if (piece.empty()) return base::ok();
        if (auto done = file.write({piece.data(), piece.size()}); !done) return done;
        written += piece.size();
        piece.clear();
        // Pieces are 65536 bytes, so the fourth full one reaches the step of 262144 and sends an
        // event.
        if (written - reported >= kCdnProgressStep) {
            reported = written;
            send_progress();
        }
        return base::ok();
    };

    base::http::Request request;
    request.url = url;
    request.on_start = [&](int status, std::optional<std::uint64_t> announced) -> base::Status {
        if (status < 200 || status > 299) {
            refused_status = status;
            return base::fail("status");
        }
        // 0 stands for a length the server did not announce; the progress event passes it on as it
        // is.
        total = announced.value_or(0);
        return file.open();
    };
    request.on_chunk = [&](std::string_view chunk) -> base::Status {
        while (!chunk.empty()) {
            // Cuts chunks of any size into full pieces: with 10000 bytes waiting, a chunk of
            // 100000 gives 55536 to fill the piece, which is written, and the remaining 44464
            // wait.
            const auto take = std::min(chunk.size(), kCdnPieceBytes - piece.size());
            piece.insert(piece.end(), chunk.data(), chunk.data() + take);
            chunk.remove_prefix(take);
            if (piece.size() == kCdnPieceBytes) {
                if (auto done = flush_piece(); !done) return done;
            }
        }
        return base::ok();
    };
    auto response = client.send(request);
    if (refused_status) return base::fail(fmt::format("HTTP {}", status_words(*refused_status)));
    if (!response) return base::fail(std::move(response.error()));
    if (response->status < 200 || response->status > 299) {
        return base::fail(fmt::format("HTTP {}", status_words(response->status)));
    }
    if (!file.is_open()) {
        // An empty body never started the stream.
        if (auto opened = file.open(); !opened) return opened;
        if (auto length = response->header("Content-Length")) total = std::strtoull(length->c_str(), nullptr, 10);
    }
    // The tail shorter than a full piece is still in memory and has to be written before finish().
    // The closing event that follows is sent whatever the step says, so it can repeat the last
    // count, and it comes before the flush and the rename: it does not mean the cached file is in
    // place.
    if (auto done = flush_piece(); !done) return done;
    send_progress();
    return file.finish();
}

CdnAssetCache::CdnAssetCache(fs::path cache_root, std::string origin,
                             std::function<base::Result<base::http::Client>()> client, CdnProgressFn progress)
    : root_(std::move(cache_root)), origin_(std::move(origin)), client_(std::move(client)), progress_(std::move(progress)) {}

base::Result<std::string> CdnAssetCache::fetch_cdn_asset(const std::string& url) {
    auto path = cdn_cache_path(url, origin_, root_);
    if (!path) return base::fail(std::move(path.error()));
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
        std::unique_lock lock(mutex_);
        std::error_code error;
        // Checked under the lock: a leader renames its file before it removes its flight, so a
        // caller that finds no flight here also sees the finished file.
        if (fs::exists(fs::symlink_status(*path, error))) return path->string();
        auto& slot = flights_[*path];
        if (!slot) {
            slot = std::make_shared<Flight>();
            leader = true;
        }
        flight = slot;
        if (!leader) {
            // The wake-up goes to the waiters of every path, so each checks its own flight. Its
            // shared pointer keeps the flight alive after the leader has erased the entry.
            finished_.wait(lock, [&] { return flight->done; });
            return flight->outcome;
        }
    }
    auto outcome = download(url, *path);
    {
        std::lock_guard lock(mutex_);
        flight->outcome = outcome;
        flight->done = true;
        // Erased after a failure too, so the next request for the path tries again instead of
        // getting the old error.
        flights_.erase(*path);
    }
    finished_.notify_all();
    return outcome;
}

base::Result<std::string> CdnAssetCache::download(const std::string& url, const fs::path& path) {
    auto client = client_();
    if (!client) return base::fail(std::move(client.error()));
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return base::fail(fmt::format("{}: {}", path.parent_path().string(), error.message()));
    fs::path part = path;
    // Appended to the full name, "a.js" becoming "a.js.part", so that files differing only in
    // their extension do not share a partial file.
    part += ".part";
    if (auto done = download_cdn_asset(*client, part, url, progress_); !done) {
        fs::remove(part, error);
        return base::fail(std::move(done.error()));
    }
    // Both names are in one folder, so the rename swaps the complete file in with a single step.
    fs::rename(part, path, error);
    if (error) return base::fail(fmt::format("{}: {}", path.string(), error.message()));
    return path.string();
}

}  // namespace thevorn_overlay_lib::vornpilot
