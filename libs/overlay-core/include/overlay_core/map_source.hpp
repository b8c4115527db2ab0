#pragma once
// The basemap a map is drawn on. Unknown keys fall back to the community render, so reading
// the source from the settings never fails.
#include <cstdint>
#include <string_view>

namespace overlay_core {

class MapSource {
public:
    enum Kind : std::uint8_t { Kestrow, VornmapsLight, VornmapsDark };

    constexpr MapSource() = default;
    constexpr MapSource(Kind kind) : kind_(kind) {}  // NOLINT: implicit on purpose

    // Exact, case-sensitive match of the two imagery keys; every other text is "kestrow".
    static MapSource from_key(std::string_view key);
    // The key text the pages receive as the source name.
    std::string_view key() const;

    constexpr Kind kind() const { return kind_; }
    constexpr operator Kind() const { return kind_; }  // NOLINT: allows switch and ==

private:
    Kind kind_ = Kestrow;
};

}  // namespace overlay_core
