#pragma once
// Untrusted HTML parsed as the children of a "div", with the input first made valid UTF-8 and
// bounded in nesting depth and attribute count.

#include <gumbo.h>

#include <string>
#include <string_view>

namespace ombrelin::render {

class HtmlFragment {
public:
    explicit HtmlFragment(std::string_view html);
    ~HtmlFragment();
    HtmlFragment(const HtmlFragment&) = delete;
    HtmlFragment& operator=(const HtmlFragment&) = delete;

    // The element whose children are the fragment's top-level nodes.
    const GumboNode& root() const { return *output_->root; }

private:
    std::string source_;  // the parser's nodes point into it
    GumboOutput* output_;
};

inline const GumboNode& child_at(const GumboNode& parent, unsigned index) {
    return *static_cast<const GumboNode*>(parent.v.element.children.data[index]);
}

inline bool has_children(const GumboNode& node) {
    return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE ||
           node.type == GUMBO_NODE_DOCUMENT;
}

}  // namespace ombrelin::render
