#pragma once
// Web pages compiled into the program: brotli streams keyed by their path below the built
// pages folder ("/index.html"), with the SHA-256 source hashes of the scripts.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"

namespace shell {

struct EmbeddedAsset {
    std::string_view key;                // "/assets/main-Ab12.js"
    const unsigned char* data = nullptr;  // one complete brotli stream
    std::size_t size = 0;
    std::size_t decoded_size = 0;
};

// What an application's asset embedder generates: plain constant data, no code.
struct EmbeddedAssetData {
    std::span<const EmbeddedAsset> entries;
    std::span<const std::string_view> script_hashes;  // "'sha256-...'" ordered by file name
};

// The answer to one request of a page.
struct AssetResponse {
    std::string key;  // the entry that answered
    std::string bytes;
    std::string content_type;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(EmbeddedAssetData data);

    // Decoded bytes of the entry, or nothing when the key is absent or its stream is broken.
    std::optional<std::string> get(std::string_view key) const;
    std::vector<std::string_view> keys() const;
    std::span<const std::string_view> script_hashes() const { return data_.script_hashes; }
    std::size_t size() const { return data_.entries.size(); }

    // Request path of a page ("/", "minimap", "/assets/x.js?v=1") to the answering entry:
    // the path, then with ".html", then with "/index.html", then the main page.
    base::Result<AssetResponse> resolve(std::string_view request_path) const;

private:
    const EmbeddedAsset* find(std::string_view key) const;
    EmbeddedAssetData data_;
    std::unordered_map<std::string_view, const EmbeddedAsset*> index_;
};

// Content type of an answer: svg by extension, otherwise what the bytes identify, otherwise the
// extension, with HTML for an unknown one.
std::string asset_content_type(std::string_view key, std::string_view bytes);

// Decodes one brotli stream; fails on a broken or truncated stream or past `limit` bytes.
base::Result<std::string> brotli_decode(std::span<const unsigned char> stream, std::size_t limit);

}  // namespace shell
