#include "markup_bounds.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace ombrelin::render {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Elements that never stay open across their own kind or that the parser closes on its own, and
// void elements: neither kind lets the real nesting depth grow beyond what the counted ones do.
bool opens_nesting_level(std::string_view name) {
    static constexpr std::array<std::string_view, 39> uncounted = {
        "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
        "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "p",
        "li", "dd", "dt", "option", "optgroup", "tr", "td", "th", "tbody", "thead",
        "tfoot", "colgroup", "caption", "rb", "rt", "rtc", "rp", "html", "body"};
    return std::none_of(uncounted.begin(), uncounted.end(),
                        [name](std::string_view u) { return equals_ascii_ignoring_case(name, u); });
}

// Elements whose tags never reach the parser (see the header).
bool is_removed_before_parsing(std::string_view name) {
    return equals_ascii_ignoring_case(name, "select") || equals_ascii_ignoring_case(name, "template");
}

// Elements whose content the tokenizer reads as text up to their own end tag (the whole rest
// for plaintext), where they are HTML elements.
bool has_text_content(std::string_view name) {
    static constexpr std::array<std::string_view, 9> text_elements = {
        "style", "script", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "plaintext"};
    return std::any_of(text_elements.begin(), text_elements.end(),
                       [name](std::string_view t) { return equals_ascii_ignoring_case(name, t); });
}

bool inside_foreign_content(const std::vector<std::string_view>& open) {
    return std::any_of(open.begin(), open.end(), [](std::string_view name) {
        return equals_ascii_ignoring_case(name, "svg") || equals_ascii_ignoring_case(name, "math");
    });
}

// Whether a tag named `name` starts at `lt` ("<" or, for an end tag, "</", the name in any case
// and white space, '/' or '>'), as the tokenizer looks for one inside text content.
bool is_tag_of(std::string_view html, std::size_t lt, std::string_view name, bool end_tag) {
    const std::string_view opening = end_tag ? "</" : "<";
    const std::size_t name_start = lt + opening.size();
    const std::size_t after = name_start + name.size();
    return html.substr(lt, opening.size()) == opening && after < html.size() &&
           equals_ascii_ignoring_case(html.substr(name_start, name.size()), name) &&
           (is_tag_space(html[after]) || html[after] == '/' || html[after] == '>');
}

// Where a script's text that starts at `pos` ends. Inside a "<!--" section a "<script" tag
// opens a part in which "</script" ends only that part, not the script.
std::size_t script_text_end(std::string_view html, std::size_t pos) {
    enum class State { text, escaped, double_escaped } state = State::text;
    for (; pos < html.size(); ++pos) {
        if (state == State::text && html.substr(pos).starts_with("<!--")) {
            state = State::escaped;
            ++pos;  // its dashes may end the section too: "<!-->"
        } else if (state != State::text && html.substr(pos).starts_with("-->")) {
            state = State::text;
            pos += 2;
        } else if (is_tag_of(html, pos, "script", true)) {
            if (state != State::double_escaped) return pos;
            state = State::escaped;
        } else if (state == State::escaped && is_tag_of(html, pos, "script", false)) {
            state = State::double_escaped;
        }
    }
    return html.size();
}

// Where the text content that starts at `pos` ends: at the element's end tag; the end of the
// input when there is none.
std::size_t text_content_end(std::string_view html, std::size_t pos, std::string_view name) {
    if (equals_ascii_ignoring_case(name, "plaintext")) return html.size();
    if (equals_ascii_ignoring_case(name, "script")) return script_text_end(html, pos);
    for (pos = html.find("</", pos); pos != std::string_view::npos; pos = html.find("</", pos + 2)) {
        if (is_tag_of(html, pos, name, true)) return pos;
    }
    return html.size();
}

// Where a comment that starts at `lt` ("<!--") ends, as the tokenizer reads it: after "-->"
// or "--!>", or at once for "<!-->" and "<!--->"; the end of the input when nothing ends it.
std::size_t comment_end(std::string_view html, std::size_t lt) {
    const std::size_t text = lt + 4;
    if (html.substr(text).starts_with(">")) return text + 1;
    if (html.substr(text).starts_with("->")) return text + 2;
    const std::size_t dashes = html.find("-->", text);
    // "--!>" ends the comment only when it starts before the first "-->": looking for it further
    // would read the rest of the input once per comment (most mail has no "--!>" at all).
    const std::size_t searched = dashes == std::string_view::npos ? html.size() : dashes + 3;
    const std::size_t bang = html.substr(0, searched).find("--!>", text);
    if (dashes == std::string_view::npos && bang == std::string_view::npos) return html.size();
    return dashes < bang ? dashes + 3 : bang + 4;
}

// Where markup that the tokenizer reads as a bogus comment ends: after the next '>'.
std::size_t bogus_comment_end(std::string_view html, std::size_t pos) {
    const std::size_t close = html.find('>', pos);
    return close == std::string_view::npos ? html.size() : close + 1;
}

std::size_t tag_name_end(std::string_view html, std::size_t pos) {
    while (pos < html.size() && !is_tag_space(html[pos]) && html[pos] != '/' && html[pos] != '>') {
        ++pos;
    }
    return pos;
}

struct TagExtent {
    std::size_t end = 0;        // one past the closing '>' (or the end of the input)
    std::size_t cut = 0;        // where the first attribute past the limit starts, if any
    bool too_many_attributes = false;
    bool closed = false;        // a '>' ends the tag before the end of the input
};

std::size_t skip_attribute_value(std::string_view html, std::size_t pos) {
    while (pos < html.size() && is_tag_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const auto close = html.find(html[pos], pos + 1);
        return close == std::string_view::npos ? html.size() : close + 1;
    }
    while (pos < html.size() && !is_tag_space(html[pos]) && html[pos] != '>') ++pos;
    return pos;
}

TagExtent scan_attributes(std::string_view html, std::size_t pos) {
    TagExtent extent;
    std::size_t count = 0;
    while (pos < html.size()) {
        while (pos < html.size() && (is_tag_space(html[pos]) || html[pos] == '/')) ++pos;
        if (pos >= html.size()) break;
        if (html[pos] == '>') {
            extent.end = pos + 1;
            extent.closed = true;
            return extent;
        }
        if (++count == max_attributes_per_tag + 1) {
            extent.cut = pos;
            extent.too_many_attributes = true;
        }
        ++pos;  // an attribute name may start with '='
        while (pos < html.size() && !is_tag_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
               html[pos] != '=') {
            ++pos;
        }
        while (pos < html.size() && is_tag_space(html[pos])) ++pos;
        if (pos < html.size() && html[pos] == '=') pos = skip_attribute_value(html, pos + 1);
    }
    extent.end = html.size();
    return extent;
}

// A select or template tag, or a CDATA section, starts at this '<'.
bool starts_parser_hazard(std::string_view html, std::size_t lt) {
    std::size_t pos = lt + 1;
    if (html.substr(pos).starts_with("![CDATA[")) return true;
    if (pos < html.size() && html[pos] == '/') ++pos;
    return is_removed_before_parsing(html.substr(pos, tag_name_end(html, pos) - pos));
}

// The scan reads tags only approximately: where it misreads the markup (it takes text in a style
// sheet for a tag, say, and an unclosed quote in it for an attribute value running to the end),
// what it takes for an attribute value may still hold a hazard that the parser reads as markup.
// Its '<' becomes "&lt;": in an attribute value that reads back as the same '<', and where the
// parser would have found a tag it finds text.
void escape_hidden_hazards(std::string& html) {
    std::string escaped;
    std::size_t copied = 0;
    for (std::size_t pos = html.find('<'); pos != std::string::npos; pos = html.find('<', pos + 1)) {
        if (!starts_parser_hazard(html, pos)) continue;
        escaped.append(html, copied, pos - copied);
        escaped.append("&lt;");
        copied = pos + 1;
    }
    if (copied == 0) return;
    escaped.append(html, copied);
    html = std::move(escaped);
}

struct Bounded {
    std::string html;
    bool ends_inside_tag = false;  // the last start tag runs on to the end of the input
};

Bounded bound(std::string_view html) {
    Bounded bounded;
    std::string& out = bounded.html;
    std::vector<std::string_view> open;  // counted elements, innermost last
    std::size_t copied = 0;
    std::size_t pos = 0;
    // The text content of an element inside SVG or MathML, as far as an HTML element's would
    // reach. Where the parser reads HTML there without the scan knowing it (inside an SVG
    // foreignObject or a MathML mtext, say), that is text; otherwise it is markup. Its tags are
    // read and counted, none of its end tags closes anything, and nothing in it runs on past it.
    std::size_t region_end = html.size();
    for (;;) {
        const std::string_view view = html.substr(0, region_end);
        if ((pos = view.find('<', pos)) == std::string_view::npos) {
            if (region_end == html.size()) break;
            pos = region_end;
            region_end = html.size();
            continue;
        }
        const bool in_region = region_end < html.size();
        const std::size_t tag_start = pos++;
        // Comments and what the tokenizer reads as one hold no tags, whatever they look like.
        if (view.substr(pos).starts_with("!--")) {
            pos = comment_end(view, tag_start);
            continue;
        }
        if (view.substr(pos).starts_with("![CDATA[")) {
            out.append(html.substr(copied, tag_start - copied));
            out.append("<!-[CDATA[");
            copied = tag_start + 9;
            pos = bogus_comment_end(view, copied);
            continue;
        }
        if (pos < view.size() && (view[pos] == '!' || view[pos] == '?')) {
            pos = bogus_comment_end(view, pos);
            continue;
        }
        if (pos < view.size() && view[pos] == '/') {
            if (++pos >= view.size()) continue;
            if (!is_ascii_alpha(view[pos])) {
                pos = view[pos] == '>' ? pos + 1 : bogus_comment_end(view, pos);
                continue;
            }
            const std::size_t name_end = tag_name_end(view, pos);
            const auto name = view.substr(pos, name_end - pos);
            if (!in_region && !open.empty() && equals_ascii_ignoring_case(open.back(), name)) open.pop_back();
            // The tokenizer reads an end tag's attributes as a start tag's, quoted values and all.
            pos = scan_attributes(view, name_end).end;
            if (is_removed_before_parsing(name)) {
                out.append(html.substr(copied, tag_start - copied));
                copied = pos;
            }
            continue;
        }
        if (pos >= view.size() || !is_ascii_alpha(view[pos])) continue;
        const std::size_t name_end = tag_name_end(view, pos);
        const auto name = view.substr(pos, name_end - pos);
        const TagExtent extent = scan_attributes(view, name_end);
        const bool removed = is_removed_before_parsing(name);
        const bool counted = opens_nesting_level(name);
        if ((counted && open.size() >= max_nesting_depth) || removed) {
            out.append(html.substr(copied, tag_start - copied));
            copied = extent.end;
        } else if (extent.too_many_attributes) {
            out.append(html.substr(copied, extent.cut - copied));
            out.push_back('>');
            copied = extent.end;
        }
        const bool dropped = (counted && open.size() >= max_nesting_depth) || removed;
        bounded.ends_inside_tag = !extent.closed;
        pos = extent.end;
        if (dropped) continue;
        // Text content holds no tags: reading tags in it would cut text the parser keeps (a
        // style sheet's "attributes" past the limit, up to the next '>', its end tag with them),
        // and a quote in it would hide the markup after it.
        if (!in_region && has_text_content(name)) {
            const std::size_t end = text_content_end(html, pos, name);
            if (!inside_foreign_content(open)) {
                pos = end;
                continue;
            }
            region_end = end;
        }
        if (counted) open.push_back(name);
    }
    if (copied == 0) {
        out = html;
    } else {
        out.append(html.substr(copied));
    }
    escape_hidden_hazards(out);
    return bounded;
}

}  // namespace

std::string bound_markup(std::string_view html) { return bound(html).html; }

bool survives_bounds_as_raw_text(std::string_view text) {
    const Bounded bounded = bound(text);
    return !bounded.ends_inside_tag && bounded.html == text;
}

}  // namespace ombrelin::render
