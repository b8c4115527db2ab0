/*
 * Turns a request path into an open file with its size and content type, or into a 403 or 404 with
 * a reason. The path is cut at the query, percent-decoded and resolved through links, and the
 * result must lie in one of the allowed folders under the root. Those folders are resolved anew
 * for each request, so changes on disk count at once. The descriptor passes to the caller inside
 * the answer, and OwnedFd closes it.
 */
#include "shell/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/log.hpp"
#include "shell/assets.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// realpath(3) of a path that must exist; nothing when it does not.
std::optional<fs::path> real_path(const fs::path& path, int& error) {
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        error = errno;
        return std::nullopt;
    }
    return fs::path(resolved.get());
}

// Local files are pictures, models, fonts and data for our pages. A type a browser would run
// (a page, a script, a vector image with scripts) is answered as plain bytes instead, so the
// file can still be fetched but never becomes a document.
std::string servable_type(std::string type) {
    const bool shown = (type.starts_with("image/") && type != "image/svg+xml") || type.starts_with("font/") ||
                       type.starts_with("model/") || type == "application/json";
    return shown ? type : std::string("application/octet-stream");
}

// Compares whole path parts, so /data/app2 is not within /data/app, while a folder is within
// itself. A ".." counts as an ordinary part, so both paths must be resolved or normalised first.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto it = inner.begin();
    for (const auto& part : outer) {
        if (it == inner.end() || *it != part) return false;
        ++it;
    }
    return true;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two digits must follow the sign: "%41" gives "A", while "%4" at the end is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char c = static_cast<char>(hi * 16 + lo);
        // A zero byte would end the path early once it is passed on as a C string.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
        i += 2;
    }
    return out;
}

LocalFileServer::LocalFileServer(fs::path root, std::vector<fs::path> allowed)
    : root_(std::move(root)), allowed_(std::move(allowed)) {}

LocalFileAnswer LocalFileServer::serve(std::string_view request_path) const {
    LocalFileAnswer answer;
    // Cut before decoding, so an encoded %3F remains part of the file name.
    auto cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    auto decoded = percent_decode(request_path);
    // Leading slashes were stripped above, so the path's own first slash must come encoded:
    // "/%2Fdata%2Fa.png" gives "/data/a.png", but "/data/a.png" becomes "data/a.png" and is
    // refused.
    if (!decoded || decoded->empty() || (*decoded)[0] != '/') {
        answer.status = 403;
        answer.reason = "not an absolute path";
        return answer;
    }
    fs::path requested(*decoded);

    int error = 0;
    auto root_real = real_path(root_, error);
    if (!root_real) {
        answer.status = 404;
        answer.reason = "local data folder missing";
        return answer;
    }
    auto file_real = real_path(requested, error);
    if (!file_real) {
        // A missing file inside an allowed folder is 404; anything else outside stays refused.
        bool inside = false;
        fs::path lexical = requested.lexically_normal();
        for (const auto& folder : allowed_) {
            // The file could not be resolved, so its text is compared, with the root both as
            // configured and as resolved, since a request may use either spelling.
            if (is_within(lexical, (root_ / folder).lexically_normal()) ||
                is_within(lexical, (*root_real / folder).lexically_normal())) {
                inside = true;
            }
        }
        bool has_dotdot = false;
        for (const auto& part : requested) {
            if (part == "..") has_dotdot = true;
        }
        // Normalising the text removes ".." without looking at links, so such a path may really
        // lead elsewhere and gets 403 instead of 404.
        if (inside && !has_dotdot && (error == ENOENT || error == ENOTDIR)) {
            answer.status = 404;
            answer.reason = "missing";
        } else {
            answer.status = 403;
            answer.reason = "outside the allowed folders";
        }
        return answer;
    }

    bool allowed = false;
    for (const auto& folder : allowed_) {
        int folder_error = 0;
        // An allowed folder that does not exist simply matches nothing.
        auto folder_real = real_path(*root_real / folder, folder_error);
        // The allowed folder itself must be a real folder under the root, not a link out of it.
        if (folder_real && is_within(*folder_real, *root_real) && is_within(*file_real, *folder_real)) {
            allowed = true;
        }
    }
    if (!allowed) {
        answer.status = 403;
        answer.reason = "outside the allowed folders";
        return answer;
    }

    // The resolved path had no links, so if its last part has become one since, the open fails and
    // the answer is 403.
    OwnedFd file(::open(file_real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file) {
        answer.status = errno == ENOENT ? 404 : 403;
        answer.reason = "cannot open";
        return answer;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // returned. A folder can be opened for reading too and is turned away here.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        answer.status = 403;
        answer.reason = "not a regular file";
        return answer;
    }
    // The type comes from the first bytes (images identify themselves), else the extension.
    char head[16];
    ssize_t n = 0;
    do {
        // pread leaves the file offset at 0, so whoever reads the answer starts at the first byte.
        n = ::pread(file.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    answer.status = 200;
    answer.content_type = servable_type(asset_content_type(
        file_real->string(), std::string_view(head, n > 0 ? static_cast<std::size_t>(n) : 0)));
    answer.size = static_cast<std::uint64_t>(st.st_size);
    answer.file = std::move(file);
    return answer;
}

}  // namespace shell
