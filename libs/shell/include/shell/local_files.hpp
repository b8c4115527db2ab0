#pragma once
// The local-file protocol: files of the local data folder that pages may show, limited to a
// few subfolders after the real path is resolved.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A file descriptor closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    int get() const { return fd_; }
    int release();  // the caller closes it from now on
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The answer to one request. A file is not read here: its opened descriptor is handed to the
// caller, which streams it, so a large model or texture never stalls the thread that asks.
struct LocalFileAnswer {
    int status = 500;  // 200, 403, 404 or 500
    std::string content_type;
    std::string reason;  // for the log on refusals
    OwnedFd file;        // 200: the regular file, read from its start
    std::uint64_t size = 0;
};

class LocalFileServer {
public:
    // `root` is the local data folder; `allowed` are subfolders of it ("basemap", "cache/skinviewer").
    LocalFileServer(std::filesystem::path root, std::vector<std::filesystem::path> allowed);

    // `request_path` is the percent-encoded absolute path of the address ("/%2Fhome%2F...").
    // Images (not SVG), fonts, models and JSON keep their type; anything else is answered as
    // application/octet-stream.
    LocalFileAnswer serve(std::string_view request_path) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> allowed_;
};

// "%2F" -> "/"; fails (nothing) on a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace shell
