/*
 * Serves files that are built into the program as brotli streams and looked up by path.
 * AssetTable::resolve turns a request path into candidate keys, takes the first that exists, has
 * get() decode it and asks asset_content_type for its type. The index holds pointers into the
 * table's own entry list, and nothing decoded is kept, so a file is decoded anew for each request.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>

#include "base/log.hpp"

namespace shell {
namespace {

auto assets_logger() { return base::log::get("thevorn_overlay_lib::assets"); }

bool ends_with(std::string_view text, std::string_view tail) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string_view extension_of(std::string_view key) {
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and its
    // slash at 5, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return key.substr(dot + 1);
}

std::string type_by_extension(std::string_view key) {
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Entry, 17> kTypes{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"gif", "image/gif"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"wasm", "application/wasm"},
        {"glb", "model/gltf-binary"},
    }};
    auto ext = extension_of(key);
    for (const auto& entry : kTypes) {
        if (entry.ext.size() == ext.size()) {
            bool same = true;
            for (std::size_t i = 0; i < ext.size(); ++i) {
                char c = ext[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != entry.ext[i]) same = false;
            }
            if (same) return std::string(entry.type);
        }
    }
    // Reached for a missing extension as well as an unlisted one; such an asset goes out as a page
    // unless sniff() knew its bytes.
    return "text/html";
}

// Binary formats that identify themselves; text formats are left to the extension.
std::optional<std::string> sniff(std::string_view bytes) {
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // RIFF also wraps other formats, so bytes 8 to 11 decide; the size test keeps substr(8, 4)
    // from throwing on short input.
    if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    // The length is given because the signature begins with a NUL: a plain literal would end
    // there, and its empty prefix would match anything.
    if (starts(std::string_view("\0asm", 4))) return "application/wasm";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    if (starts("%PDF-")) return "application/pdf";
    return std::nullopt;
}

}  // namespace

base::Result<std::string> brotli_decode(std::span<const unsigned char> stream, std::size_t limit) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return base::fail("brotli: out of memory");
    std::string out;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    // A round adds at most one buffer, so the output passes the limit by no more than 64 KiB
    // before the stream is given up. A decoder that wants more input ends the loop too; all input
    // was handed over at the start, so that means a cut-off stream.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (out.size() > limit) {
            BrotliDecoderDestroyInstance(state);
            return base::fail("brotli: stream larger than expected");
        }
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
        return base::fail("brotli: broken or truncated stream");
    }
    return out;
}

std::string asset_content_type(std::string_view key, std::string_view bytes) {
    if (ends_with(key, ".svg")) return "image/svg+xml";
    if (auto sniffed = sniff(bytes)) return *sniffed;
    return type_by_extension(key);
}

AssetTable::AssetTable(EmbeddedAssetData data) : data_(data) {
    for (const auto& entry : data_.entries) index_.emplace(entry.key, &entry);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const EmbeddedAsset* entry = find(key);
    if (entry == nullptr) return std::nullopt;
    auto decoded = brotli_decode({entry->data, entry->size}, entry->decoded_size);
    // Output above decoded_size already failed in brotli_decode, so the comparison is there for a
    // stream that ends short.
    if (!decoded || decoded->size() != entry->decoded_size) {
        assets_logger()->error("asset {} does not decode: {}", key,
                        decoded ? std::string("size mismatch") : decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

std::vector<std::string_view> AssetTable::keys() const {
    std::vector<std::string_view> out;
    for (const auto& entry : data_.entries) out.push_back(entry.key);
    return out;
}

base::Result<AssetResponse> AssetTable::resolve(std::string_view request_path) const {
    // The query and fragment never name a file.
    auto cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    std::string path = request_path.empty() ? std::string("index.html") : std::string(request_path);

    // For "/docs/intro?x=1" the path is "docs/intro", and the keys tried are "/docs/intro",
    // "/docs/intro.html", "/docs/intro/index.html" and "/index.html". The last one lets the start
    // page answer for an unknown route, so a misspelt file name yields that page and not an error.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        if (find(key) == nullptr) {
            assets_logger()->debug("asset {} not found", key);
            continue;
        }
        auto bytes = get(key);
        // A key that exists but does not decode ends the search: damage is reported as an error
        // and not hidden behind the start page.
        if (!bytes) break;
        AssetResponse response;
        // The type is worked out while the bytes are still here; two lines on they are moved into
        // the response.
        response.content_type = asset_content_type(key, *bytes);
        response.key = key;
        response.bytes = std::move(*bytes);
        return response;
    }
    assets_logger()->error("asset not found: {}", path);
    return base::fail("asset not found: " + path);
}

}  // namespace shell
