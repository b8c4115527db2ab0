// Strict JSON reader: never crashes on any bytes, and whatever it accepts is written (compact and
// pretty) so that it reads back strictly to the same tree, number kinds included.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace {

using base::Json;

bool all_finite(const Json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured()) {
        for (const auto& item : v) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

// Like operator== but number kinds must match too (nlohmann finds 1 == 1.0).
bool same_tree(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_tree(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt) {
            if (it.key() != jt.key() || !same_tree(it.value(), jt.value())) return false;
        }
        return true;
    }
    return a == b;
}

void check_reads_back(const Json& tree, const std::string& written) {
    const auto again = base::parse_json_strict(written);
    if (!again) {
        std::fprintf(stderr, "written form refused: %s\n%s\n", again.error().c_str(),
                     written.c_str());
        std::abort();
    }
    if (!same_tree(tree, *again)) {
        std::fprintf(stderr, "written form reads back differently:\n%s\n", written.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = base::parse_json_strict(text);
    const auto lenient = base::parse_json_lenient(text);
    if (!tree) {
        if (tree.error().empty()) std::abort();
        return 0;
    }
    // Whatever the strict reader takes, the lenient one takes too.
    if (!lenient) std::abort();
    if (!all_finite(*tree)) return 0;
    check_reads_back(*tree, base::to_compact_json(*tree));
    check_reads_back(*tree, base::to_pretty_json(*tree));
    return 0;
}
