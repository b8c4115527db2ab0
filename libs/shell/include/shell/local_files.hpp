#pragma once
// The local-file protocol: files of the local data folder that pages may show, limited to a
// few subfolders after the real path is resolved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct LocalFileAnswer {
    int status = 500;  // 200, 403, 404 or 500
    std::string body;
    std::string content_type;
    std::string reason;  // for the log on refusals
};

class LocalFileServer {
public:
    // `root` is the local data folder; `allowed` are subfolders of it ("basemap", "cache/skinviewer").
    LocalFileServer(std::filesystem::path root, std::vector<std::filesystem::path> allowed);

    // `request_path` is the percent-encoded absolute path of the address ("/%2Fhome%2F...").
    LocalFileAnswer serve(std::string_view request_path) const;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> allowed_;
};

// "%2F" -> "/"; fails (nothing) on a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace shell
