#include "mail_render/sanitize.hpp"

#include "allow_list.hpp"
#include "html_fragment.hpp"
#include "html_text.hpp"
#include "markup_bounds.hpp"
#include "nesting_watch.hpp"
#include "url_form.hpp"

#include <algorithm>
#include <vector>

namespace ombrelin::render {
namespace {

bool contains_style_end_tag(std::string_view text) {
    for (std::size_t pos = text.find("</"); pos != std::string_view::npos; pos = text.find("</", pos + 2)) {
        const auto name = text.substr(pos + 2, 5);
        if (name.size() == 5 && std::equal(name.begin(), name.end(), "style", [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            })) {
            return true;
        }
    }
    return false;
}

bool is_url_attribute(std::string_view attribute) { return attribute == "href" || attribute == "src"; }

// One pass over a parsed fragment: allowed elements are written with their allowed attributes,
// "script" goes with its content, every other element and every foreign (SVG, MathML) element is
// unwrapped, comments go. The walk keeps its own stack, so no input depth reaches the C++ stack.
class Cleaner {
public:
    Cleaner(std::string& out, AttributeFilter& filter) : out_(out), filter_(filter) {}

    void clean(const GumboNode& root) {
        stack_.push_back({&root, 0, false});
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next_child == frame.node->v.element.children.length) {
                close(frame);
                continue;
            }
            const GumboNode& parent = *frame.node;
            const bool parent_written = frame.written;
            const GumboNode& child = child_at(parent, frame.next_child++);
            visit(child, parent, parent_written);
        }
    }

    bool restructured() const { return restructured_; }

private:
    struct Frame {
        const GumboNode* node;
        unsigned next_child;
        bool written;
    };

    void visit(const GumboNode& node, const GumboNode& parent, bool parent_written) {
        switch (node.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: write_text(node.v.text.text, parent, parent_written); break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: open(node); break;
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT: break;
        }
    }

    void write_text(std::string_view text, const GumboNode& parent, bool parent_written) {
        if (parent_written && parent.v.element.tag == GUMBO_TAG_STYLE) {
            // A style sheet that would not come back as it is from the next parse stays out.
            if (!contains_style_end_tag(text) && survives_bounds_as_raw_text(text)) {
                append_raw_text(out_, text);
                filter_.count_style_sheet(text);
            }
            return;
        }
        if (nesting_.text_moves(text)) restructured_ = true;
        // The parser drops one line feed right after <pre>; a leading one of the content stays.
        if (out_.size() == pre_content_start_ && text.starts_with('\n')) out_.push_back('\n');
        append_serialised_text(out_, text);
    }

    void open(const GumboNode& node) {
        const GumboElement& element = node.v.element;
        if (element.tag == GUMBO_TAG_SCRIPT) return;
        const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML && node.type == GUMBO_NODE_ELEMENT;
        if (!html || !is_allowed_element(element.tag) || written_depth_ >= max_nesting_depth) {
            if (!html || unwrapping_may_restructure(element.tag) || written_depth_ >= max_nesting_depth) {
                restructured_ = true;
            }
            stack_.push_back({&node, 0, false});
            return;
        }
        // A link inside a link, which only the parser's repairs build, would be split again and
        // again when parsed back, growing by a copy of the outer link on every pass: its content
        // stays inside the outer link.
        if (element.tag == GUMBO_TAG_A && nesting_.link_open()) {
            stack_.push_back({&node, 0, false});
            return;
        }
        if (nesting_.start_tag_moves(element.tag)) restructured_ = true;
        write_start_tag(node);
        if (is_void_element(element.tag)) return;
        nesting_.opened(element.tag);
        ++written_depth_;
        stack_.push_back({&node, 0, true});
    }

    void close(const Frame& frame) {
        if (frame.written) {
            out_.append("</");
            out_.append(gumbo_normalized_tagname(frame.node->v.element.tag));
            out_.push_back('>');
            nesting_.closed(frame.node->v.element.tag);
            --written_depth_;
        }
        stack_.pop_back();
    }

    void write_start_tag(const GumboNode& node) {
        const GumboElement& element = node.v.element;
        const std::string_view name = gumbo_normalized_tagname(element.tag);
        out_.push_back('<');
        out_.append(name);
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
            write_attribute(element.tag, name, attribute.name, attribute.value);
        }
        if (element.tag == GUMBO_TAG_A) out_.append(" rel=\"noopener noreferrer\"");
        out_.push_back('>');
        if (element.tag == GUMBO_TAG_PRE) pre_content_start_ = out_.size();
    }

    void write_attribute(GumboTag tag, std::string_view element, std::string_view attribute, std::string_view value) {
        if (!is_allowed_attribute(tag, attribute)) return;
        if (is_url_attribute(attribute) && !is_allowed_url(value)) return;
        const auto filtered = filter_.filter_attribute(element, attribute, value);
        if (!filtered) return;
        out_.push_back(' ');
        out_.append(attribute);
        out_.append("=\"");
        append_serialised_attribute(out_, *filtered);
        out_.push_back('"');
    }

    std::string& out_;
    AttributeFilter& filter_;
    std::vector<Frame> stack_;
    NestingWatch nesting_;
    std::size_t written_depth_ = 0;
    std::size_t pre_content_start_ = std::string::npos;
    bool restructured_ = false;
};

constexpr int max_extra_passes = 4;

struct Pass {
    std::string html;
    bool restructured;
};

Pass clean_once(std::string_view html, AttributeFilter& filter) {
    const HtmlFragment fragment(html);
    Pass pass{{}, false};
    pass.html.reserve(html.size());
    Cleaner cleaner(pass.html, filter);
    cleaner.clean(fragment.root());
    pass.restructured = cleaner.restructured();
    return pass;
}

}  // namespace

SanitizedHtml sanitize_html(std::string_view html, const SanitizeOptions& options) {
    AttributeFilter filter(options);
    Pass pass = clean_once(html, filter);
    // The parser's reading of a restructured result is what a browser will see: clean that
    // again until nothing changes. The later filters find nothing left to block.
    for (int round = 0; pass.restructured && round < max_extra_passes; ++round) {
        AttributeFilter again(options);
        Pass next = clean_once(pass.html, again);
        const bool stable = next.html == pass.html;
        pass = std::move(next);
        if (stable) break;
    }
    return {std::move(pass.html), filter.blocked_remote()};
}

}  // namespace ombrelin::render
