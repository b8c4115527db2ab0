// The reader of the documents we store (settings, waypoints, local lines): never crashes on any
// bytes, and whatever it hands on nests no deeper than the reading limit, so the recursive code
// after it (merging over the defaults, copying, writing the stored form) cannot run out of stack.
// What it accepts as settings is merged over the defaults, written and read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/local_lines.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store/stored_document.hpp"
#include "store/waypoints.hpp"

namespace {

using base::Json;

// Depth of a tree, counted without recursion, so that a reader fault shows as a finding here
// rather than as a crash of the check.
std::size_t depth_of(const Json& root) {
    struct Open {
        const Json* node;
        std::size_t depth;
    };
    std::size_t deepest = 0;
    std::vector<Open> open{{&root, root.is_structured() ? 1u : 0u}};
    while (!open.empty()) {
        const Open top = open.back();
        open.pop_back();
        deepest = std::max(deepest, top.depth);
        if (!top.node->is_structured()) continue;
        for (const auto& child : *top.node) {
            open.push_back({&child, child.is_structured() ? top.depth + 1 : top.depth});
        }
    }
    return deepest;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_within_limit(const Json& document) {
    if (depth_of(document) > base::kJsonMaxDepth) finding("a document deeper than the reading limit was accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace store = thevorn_overlay_lib::store;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool too_deep = base::json_nests_deeper_than(text, base::kJsonMaxDepth);
    const auto lenient = base::parse_json_lenient(text);
    // The element readers' form: objects with a key twice read as null from depth 2 on.
    const auto marked = store::parse_json_marking_duplicates(text, 2);
    if (too_deep && (lenient || marked)) finding("text nested past the limit was read");
    if (lenient.has_value() != marked.has_value()) finding("the two readers disagree on what reads");
    if (!lenient) return 0;
    check_within_limit(*lenient);
    check_within_limit(*marked);

    // The waypoint and local-line readers take any shape without failing.
    (void)store::read_waypoints_document(*marked);
    if (marked->is_object()) {
        if (auto lines = marked->find("lines"); lines != marked->end() && lines->is_array()) {
            for (const auto& element : *lines) (void)store::parse_local_line_value(element);
        }
    }

    // The settings road: merged over the defaults, written in the stored form, read back.
    if (lenient->is_object()) {
        const Json merged = store::merge_json(store::default_settings(), *lenient);
        check_within_limit(merged);
        const auto again = base::parse_json_lenient(base::to_pretty_json(merged));
        if (!again) finding("the written settings do not read back");
    }
    return 0;
}
