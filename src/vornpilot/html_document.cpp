/*
 * Parses HTML with gumbo into an arena and gives lookups and walks over the resulting nodes.
 * Parsing happens in the constructor; afterwards the free functions only read the tree, starting
 * from root(), and accept a null node. Nodes and attribute values lie in the arena, so they must
 * not outlive the HtmlDocument. Both for_each_descendant and element_text run on walk_nodes.
 */
#include "vornpilot/html_document.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"

namespace thevorn_overlay_lib::vornpilot {

// Blocks of at least 64 KiB; nothing is given back before the document goes.
struct HtmlDocument::Arena {
    static constexpr std::size_t kBlock = 64 * 1024;
    // The allocator callback is told only a size, not a type, so each address has to suit any
    // ordinary type.
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    // Equal to `size` while there is no block yet, so the first non-zero request opens one.
    std::size_t used = kBlock;
    std::size_t size = kBlock;

    void* allocate(std::size_t bytes) {
        // Rounds up to a multiple of kAlign: with 16, a request for 20 bytes takes 32 and the next
        // address stays aligned.
        bytes = (bytes + kAlign - 1) / kAlign * kAlign;
        // What is left of the old block stays unused: at 64000 of 65536 used, a request for 2000
        // opens a new block. Older blocks do not move, so pointers into them stay valid.
        if (used + bytes > size) {
            size = std::max(kBlock, bytes);
            blocks.push_back(std::make_unique<unsigned char[]>(size));
            used = 0;
        }
        void* out = blocks.back().get() + used;
        used += bytes;
        return out;
    }
};

namespace {

void* arena_allocate(void* userdata, std::size_t size) { return static_cast<HtmlDocument::Arena*>(userdata)->allocate(size); }
void arena_free(void*, void*) {}

}  // namespace

HtmlDocument::HtmlDocument(std::string_view html) : arena_(std::make_unique<Arena>()) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arena_allocate;
    options.deallocator = arena_free;
    options.userdata = arena_.get();
    // No parse errors are recorded; gumbo still builds a tree from malformed HTML.
    options.max_errors = 0;
    output_ = gumbo_parse_with_options(&options, html.data(), html.size());
}

// The arena holds every node; gumbo_destroy_output would only walk the tree to free nothing.
HtmlDocument::~HtmlDocument() = default;

// The document node, not the html element: is_element is false for it, but walks can start there.
HtmlNode HtmlDocument::root() const { return output_ != nullptr ? output_->document : nullptr; }

bool is_element(HtmlNode node) {
    return node != nullptr && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

std::string_view tag_name(HtmlNode node) {
    if (!is_element(node)) return {};
    const auto tag = node->v.element.tag;
    if (tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(tag);
    // Unknown tags keep their name in the source text ("text" inside an svg is known).
    GumboStringPiece original = node->v.element.original_tag;
    // Cuts the source text of the tag down to its bare name, on a copy, so the tree stays
    // unchanged. The view leads into the HTML given to the constructor, which must still exist
    // here.
    gumbo_tag_from_original_text(&original);
    return std::string_view(original.data, original.length);
}

HtmlNode parent_of(HtmlNode node) { return node != nullptr ? node->parent : nullptr; }

const char* attribute(HtmlNode node, const char* name) {
    if (!is_element(node)) return nullptr;
    const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
    return found != nullptr ? found->value : nullptr;
}

// Compares whole words, case-sensitively: "dino-card big" has the class "big" but not "dino".
bool has_class(HtmlNode node, std::string_view name) {
    const char* classes = attribute(node, "class");
    if (classes == nullptr) return false;
    std::string_view rest(classes);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \t\n\f\r");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \t\n\f\r");
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return false;
}

namespace {

const GumboVector* children_of(HtmlNode node) {
    if (node == nullptr) return nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    if (is_element(node)) return &node->v.element.children;
    return nullptr;
}

// Pre-order over all nodes below `node`, with an explicit stack.
template <class Visit>
void walk_nodes(HtmlNode node, Visit visit) {
    std::vector<std::pair<HtmlNode, unsigned>> stack;
    stack.emplace_back(node, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const GumboVector* children = children_of(current);
        if (children == nullptr || next >= children->length) {
            stack.pop_back();
            continue;
        }
        // `next` must be advanced before emplace_back, which may move the stack's storage and
        // leave `current` and `next` dangling.
        auto child = static_cast<HtmlNode>(children->data[next++]);
        // False ends the whole walk, not just this branch.
        if (!visit(child)) return;
        stack.emplace_back(child, 0);
    }
}

}  // namespace

void for_each_descendant(HtmlNode node, const std::function<bool(HtmlNode)>& visit) {
    walk_nodes(node, [&](HtmlNode child) { return !is_element(child) || visit(child); });
}

std::string element_text(HtmlNode node) {
    std::string text;
    walk_nodes(node, [&](HtmlNode child) {
        // White-space nodes count too, or words parted only by a space between two elements would
        // run together. Comments are left out.
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            text += child->v.text.text;
        }
        return true;
    });
    return std::string(base::trim_unicode(text));
}

}  // namespace thevorn_overlay_lib::vornpilot
