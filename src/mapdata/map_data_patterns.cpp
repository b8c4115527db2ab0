/*
 * Holds the compiled form of the five patterns, one function-local static per accessor. A pattern
 * that fails to compile prints its error and aborts the process on the first call of its accessor,
 * so callers get a reference and have no error to handle.
 */
#include "mapdata/map_data_patterns.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

namespace thevorn_overlay_lib::mapdata {
namespace {

base::Regex compiled(const char* pattern) {
    auto regex = base::Regex::compile(pattern);
    if (!regex) {
        fmt::print(stderr, "built-in pattern does not compile: {}\n", regex.error());
        std::abort();
    }
    return std::move(*regex);
}

}  // namespace

// The `[^{}]` fillers keep a match inside one innermost brace pair, with the key before ueX and
// ueX before ueY.
const base::Regex& keyed_point_re() {
    static const base::Regex re = compiled(
        R"re((?s)\{[^{}]*?"?key"?:\s*"(?P<key>[a-z_]+)"[^{}]*?"?ueX"?:\s*(?P<uex>-?[\d.]+)[^{}]*?"?ueY"?:\s*(?P<uey>-?[\d.]+)[^{}]*?\})re");
    return re;
}

const base::Regex& zone_block_re() {
    static const base::Regex re =
        compiled(R"re((?sm)^\s{2}(?P<name>sanctuary|migration|patrol):\s*\{(?P<body>.*?)^\s{2}\},)re");
    return re;
}

const base::Regex& circle_re() {
    static const base::Regex re = compiled(
        R"re(\{\s*type:\s*"circle",\s*cx:\s*(-?[\d.]+),\s*cy:\s*(-?[\d.]+),\s*r:\s*(-?[\d.]+),\s*label:\s*"([^"]*)")re");
    return re;
}

const base::Regex& polygon_re() {
    static const base::Regex re =
        compiled(R"re(\{\s*type:\s*"polygon",\s*points:\s*"([^"]+)",\s*label:\s*"([^"]*)")re");
    return re;
}

// The coordinates must open the line right after the text line, with a comma after y.
const base::Regex& text_record_re() {
    static const base::Regex re = compiled(
        R"re((?m)^text\t(?P<kind>water|area|land)\t(?P<name>[^\t\n]+)[^\n]*\n(?P<x>-?[\d.]+),(?P<y>-?[\d.]+),)re");
    return re;
}

}  // namespace thevorn_overlay_lib::mapdata
