/*
 * Builds preview snippets from a message body. html_to_snippet parses the markup, gathers the text
 * outside scripts, style sheets and comments, and collapses its white space; text_snippet joins
 * the unquoted lines of plain text and cuts the result to a limit counted in code points.
 * collapse_whitespace is shared by both and also applies to its own callers.
 */
#include "mail_render/preview.hpp"

#include "html_fragment.hpp"
#include "mail_core/unicode.hpp"

#include <vector>

namespace ombrelin::render {
namespace {

// Appended after a snippet that text_snippet cuts short.
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Called only for element and template nodes, whose v.element is the active member.
bool drops_content(const GumboNode& node) {
    const GumboTag tag = node.v.element.tag;
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE;
}

// The text of every node outside scripts, style sheets and comments, in document order.
std::string text_content(const GumboNode& root) {
    std::string text;
    struct Frame {
        const GumboNode* node;
        unsigned next_child;
    };
    // An explicit stack keeps deep nesting off the C++ stack; next_child is the index of the child
    // to visit next.
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        // Not used after the push below, which may reallocate the vector.
        Frame& frame = stack.back();
        if (frame.next_child == frame.node->v.element.children.length) {
            stack.pop_back();
            continue;
        }
        const GumboNode& child = child_at(*frame.node, frame.next_child++);
        switch (child.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            // Text nodes are joined with no separator; the spaces html_to_snippet inserts keep
            // neighbouring elements' words apart.
            case GUMBO_NODE_CDATA: text.append(child.v.text.text); break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                if (!drops_content(child)) stack.push_back({&child, 0});
                break;
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT: break;
        }
    }
    return text;
}

// Lines split at "\n" (a "\r\n" counts as one line end); a final line end starts no new line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A carriage return is dropped only before a line feed.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string html_to_snippet(std::string_view html) {
    std::string spaced;
    // Leaves room for an eighth more bytes, for the spaces inserted before each '<'.
    spaced.reserve(html.size() + html.size() / 8);
    for (const char c : html) {
        // So "<td>a</td><td>b</td>" reads "a b" rather than "ab"; the extra spaces are collapsed
        // afterwards.
        if (c == '<') spaced.push_back(' ');
        spaced.push_back(c);
    }
    const HtmlFragment fragment(spaced);
    return collapse_whitespace(text_content(fragment.root()));
}

std::string text_snippet(std::string_view text, std::size_t limit) {
    const std::string valid = core::to_valid_utf8(text);
    std::string joined;
    for (const auto line : split_lines(valid)) {
        // Quoted lines are dropped even when indented.
        if (core::trim_white_space_start(line).starts_with('>')) continue;
        if (!joined.empty()) joined.push_back(' ');
        joined.append(line);
    }
    const std::string collapsed = collapse_whitespace(joined);
    std::size_t pos = 0;
    // Advances at most limit code points: limit 3 over "abcdef" stops at 3, so "abc" and the
    // ellipsis are returned, while over "abc" pos reaches the end and the text is returned whole.
    for (std::size_t count = 0; count < limit && pos < collapsed.size(); ++count) {
        core::next_code_point(collapsed, pos);
    }
    if (pos >= collapsed.size()) return collapsed;
    std::string cut = collapsed.substr(0, pos);
    cut.append(ellipsis);
    return cut;
}

std::string collapse_whitespace(std::string_view text) {
    const std::string valid = core::to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < valid.size()) {
        const std::size_t start = pos;
        const char32_t code_point = core::next_code_point(valid, pos);
        if (core::is_white_space(code_point)) {
            // The flag is set only once something has been written, so leading white space is
            // dropped; trailing white space sets it, but nothing follows to write the space.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        // Copies the code point's own bytes, so multibyte characters pass through as they are.
        out.append(valid, start, pos - start);
    }
    return out;
}

}  // namespace ombrelin::render
