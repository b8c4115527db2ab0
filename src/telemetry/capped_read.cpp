#include "telemetry/capped_read.hpp"

#include <fstream>

namespace thevorn_overlay_lib::telemetry {

std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t cap) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(cap + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > cap) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

std::string_view cut_utf8(std::string_view text, std::size_t cap) {
    if (text.size() <= cap) return text;
    std::size_t end = cap;
    // Step back over continuation bytes to the start of the sequence the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace thevorn_overlay_lib::telemetry
