#pragma once
// An HTML document parsed by gumbo into an arena: the whole tree goes at once with the arena,
// so a deep tree is never freed node by node (gumbo's own free recurses). Walks are iterative.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace thevorn_overlay_lib::vornpilot {

using HtmlNode = const GumboInternalNode*;

class HtmlDocument {
public:
    explicit HtmlDocument(std::string_view html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    HtmlNode root() const;

    struct Arena;

private:
    std::unique_ptr<Arena> arena_;
    GumboInternalOutput* output_ = nullptr;
};

// The element's tag name as gumbo knows it ("h1", "span", "svg", "text"), lower-case; empty
// for a node that is not an element.
std::string_view tag_name(HtmlNode node);
bool is_element(HtmlNode node);
HtmlNode parent_of(HtmlNode node);
// The attribute's value, or none.
const char* attribute(HtmlNode node, const char* name);
bool has_class(HtmlNode node, std::string_view name);

// Every element below `node` (itself excluded) in document order until `visit` returns false.
void for_each_descendant(HtmlNode node, const std::function<bool(HtmlNode)>& visit);
// All text below the element joined, trimmed of Unicode white space.
std::string element_text(HtmlNode node);

}  // namespace thevorn_overlay_lib::vornpilot
