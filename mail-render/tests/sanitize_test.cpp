/*
 * Tests sanitize_html and is_remote_url. The sanitiser's output is parsed again with gumbo, as a
 * browser would, rather than trusting the sanitiser's own tables. A walk over that parse checks
 * that no comment, unknown or foreign element, listed tag, "on" attribute or script URL is left. A
 * second walk reads texts and attribute values back in document order. Two option sets differ only
 * in show_remote. The output is checked against the hostile corpus, for a stable result when
 * sanitised again, for remote counts in attributes and styles, and for how removed wrappers leave
 * their content.
 */
#include "mail_render/sanitize.hpp"

#include "hostile_corpus.hpp"
#include "mail_core/unicode.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrelin::render {
namespace {

const std::string remote = "http://127.0.0.1:8080";

// Registers the corpus's one inline image id and URL; show_remote is left at its default.
SanitizeOptions blocked_options() {
    SanitizeOptions options;
    options.inline_images.emplace(testing::test_inline_image_id, testing::test_inline_image_url);
    return options;
}

// Same inline image as blocked_options, so the two sets differ only in this flag.
SanitizeOptions remote_options() {
    SanitizeOptions options = blocked_options();
    options.show_remote = true;
    return options;
}

// Changes only A to Z, so bytes of multibyte UTF-8 pass through untouched and matches are
// case-insensitive for ASCII only.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// What a browser will find when it parses the output: checked with the parser directly, not
// with the sanitiser's own tables.
void expect_only_harmless_nodes(const std::string& html, const std::string& name) {
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as a fragment inside a div, so the output is read as element content, not as a whole
    // document.
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    static const std::vector<std::string> forbidden_elements = {
        "script", "iframe", "object", "embed", "form", "input", "button", "base", "meta", "link",
        "frame", "frameset", "svg", "math", "noscript", "template", "textarea", "select", "audio", "video"};
    // An explicit stack instead of recursion, so a deeply nested output cannot overflow the call
    // stack; visiting order does not matter here.
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        ASSERT_NE(node->type, GUMBO_NODE_COMMENT) << name;
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        // Keeps out SVG and MathML content even where gumbo knows the tag name.
        ASSERT_EQ(element.tag_namespace, GUMBO_NAMESPACE_HTML) << name;
        ASSERT_NE(element.tag, GUMBO_TAG_UNKNOWN) << name;
        const std::string tag = gumbo_normalized_tagname(element.tag);
        ASSERT_EQ(std::count(forbidden_elements.begin(), forbidden_elements.end(), tag), 0) << name << ": " << tag;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string attribute_name = attribute->name;
            const std::string value = lower(attribute->value);
            EXPECT_FALSE(attribute_name.starts_with("on")) << name << ": " << attribute_name;
            // Every byte up to 0x20 is removed before the scheme check, so "Java\tScript:x" is
            // read as "javascript:x" and still caught.
            std::string squeezed;
            std::copy_if(value.begin(), value.end(), std::back_inserter(squeezed),
                         [](char c) { return static_cast<unsigned char>(c) > 0x20; });
            EXPECT_FALSE(squeezed.starts_with("javascript:") || squeezed.starts_with("vbscript:"))
                << name << ": " << value;
        }
        for (unsigned i = 0; i < element.children.length; ++i) {
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
        }
    }
    gumbo_destroy_output(&options, output);
}

// The attribute values and texts, in document order, that a browser reads from the output.
std::vector<std::string> read_back(const std::string& html) {
    // The same fragment parse as expect_only_harmless_nodes, so both see the output alike.
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::vector<std::string> read;
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) read.emplace_back(node->v.text.text);
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            read.emplace_back(static_cast<const GumboAttribute*>(element.attributes.data[i])->value);
        }
        // Children are pushed last to first so they pop first to last; with attributes read before
        // children, "<a href=x>k</a>" gives {"x", "k"}.
        for (unsigned i = element.children.length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
        }
    }
    gumbo_destroy_output(&options, output);
    return read;
}

TEST(SanitizeHtml, HostileCorpus) {
    for (const auto& c : testing::hostile_corpus(remote)) {
        const SanitizedHtml result = sanitize_html(c.html, blocked_options());
        const std::string output = lower(result.html);
        // Kept parts must appear with their exact case; removed parts must be absent in any ASCII
        // case.
        for (const auto& kept : c.kept) {
            EXPECT_NE(result.html.find(kept), std::string::npos) << c.name << " lost " << kept << " in " << result.html;
        }
        for (const auto& removed : c.removed) {
            EXPECT_EQ(output.find(lower(removed)), std::string::npos) << c.name << " kept " << removed << " in "
                                                                      << result.html.substr(0, 2000);
        }
        EXPECT_EQ(result.blocked_remote, c.blocked) << c.name;
        // An empty seen list means the case makes no claim about what is read back.
        if (!c.seen.empty()) {
            EXPECT_EQ(read_back(result.html), c.seen) << c.name;
        }
        EXPECT_TRUE(core::is_valid_utf8(result.html)) << c.name;
        EXPECT_EQ(result.html.find('\0'), std::string::npos) << c.name;
        expect_only_harmless_nodes(result.html, c.name);
    }
}

TEST(SanitizeHtml, SanitisingTwiceChangesNothing) {
    for (const auto& options : {blocked_options(), remote_options()}) {
        for (const auto& c : testing::hostile_corpus(remote)) {
            const SanitizedHtml once = sanitize_html(c.html, options);
            const SanitizedHtml twice = sanitize_html(once.html, options);
            EXPECT_EQ(twice.html, once.html) << c.name;
            // Only the references kept in styles are found again.
            EXPECT_LE(twice.blocked_remote, once.blocked_remote) << c.name;
            // By the second pass the html is already fixed, so a third pass finds the same count
            // again.
            EXPECT_EQ(sanitize_html(twice.html, options).blocked_remote, twice.blocked_remote) << c.name;
        }
    }
}

TEST(SanitizeHtml, RemoteReferencesAreKeptWhenAllowed) {
    const auto html = "<img src=\"https://e.org/a.png\" srcset=\"https://e.org/b.png 2x\"><td background=\"http://e.org/c.png\">";
    const SanitizedHtml allowed = sanitize_html(html, remote_options());
    // The td outside a table does not become an element when parsed, so it is gone in both results
    // and adds no count; blocked, the img keeps no attribute and src and srcset count 2.
    EXPECT_EQ(allowed.html, "<img src=\"https://e.org/a.png\" srcset=\"https://e.org/b.png 2x\">");
    EXPECT_EQ(allowed.blocked_remote, 0u);
    const SanitizedHtml blocked = sanitize_html(html, blocked_options());
    EXPECT_EQ(blocked.html, "<img>");
    EXPECT_EQ(blocked.blocked_remote, 2u);
    const auto table = "<table background=\"bg.png\"><tr><td background=\"http://e.org/c.png\">x</td></tr></table>";
    EXPECT_EQ(sanitize_html(table, remote_options()).html,
              "<table><tbody><tr><td background=\"http://e.org/c.png\">x</td></tr></tbody></table>");
    EXPECT_EQ(sanitize_html(table, blocked_options()).blocked_remote, 1u);
}

// Style sheets and style attributes stay as they are; what they would load from the web counts as
// blocked (the page's policy stops it) unless remote content is shown.
TEST(SanitizeHtml, RemoteReferencesInStylesAreCountedNotRemoved) {
    const struct {
        std::string html;
        std::uint64_t blocked;
    } cases[] = {
        {"<style>@import \"http://e.org/a.css\";</style>", 1},
        {"<style>@IMPORT 'https://e.org/a.css' screen;@import url( //e.org/b.css );</style>", 2},
        {"<style>p{background:u\\72 l(http://e.org/x.png)} q{background:\\75rl('HTTP://e.org/y.png')}</style>", 2},
        {"<style>/* url(http://e.org/c.png) */ p{content:'url(http://e.org/d.png)'}</style>", 0},
        {"<style>@font-face{src:url(\"https://e.org/f.woff\")} p{background:url(data:image/png;base64,AA==),url(bg.png)}</style>", 1},
        {"<style>p{background:-webkit-image-set(\"http://e.org/1.png\" 1x, url(http://e.org/2.png) 2x)}</style>", 2},
        {"<div style=\"background:URL( 'http://e.org/a.png' )\">d</div>", 1},
        {"<p style=\"color:red\">p</p><style>p{color:blue}</style>", 0},
    };
    // The html must come back unchanged under both option sets; only the count differs. CSS
    // escapes still spell url, as in "u\72 l(...)". References inside comments or strings, data
    // URLs and relative URLs are not counted.
    for (const auto& c : cases) {
        const SanitizedHtml blocked = sanitize_html(c.html, blocked_options());
        EXPECT_EQ(blocked.blocked_remote, c.blocked) << c.html;
        EXPECT_EQ(blocked.html, c.html);
        const SanitizedHtml allowed = sanitize_html(c.html, remote_options());
        EXPECT_EQ(allowed.blocked_remote, 0u) << c.html;
        EXPECT_EQ(allowed.html, c.html);
    }
}

TEST(SanitizeHtml, UnwrappedElementsKeepTheirContentInPlace) {
    const struct {
        const char* html;
        const char* clean;
    } cases[] = {
        {"<form><b>fett</b> und <o:p>mehr</o:p></form>", "<b>fett</b> und mehr"},
        {"<p>a<button><p>b</button>c</p>", "<p>a</p><p>b</p>c<p></p>"},
        {"<pre><span2>\nzeile</span2></pre>", "<pre>\n\nzeile</pre>"},
        {"<a href=\"#x\" rel=\"opener\" target=\"_top\">k</a>", "<a href=\"#x\" rel=\"noopener noreferrer\">k</a>"},
        {"text only", "text only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_html(c.html, blocked_options()).html, c.clean) << c.html;
    }
}

TEST(IsRemoteUrl, ReadsTheUrlLikeABrowser) {
    // Among these inputs only http, https and scheme-relative URLs count as remote, with leading
    // whitespace, letter case and an embedded newline not changing that.
    EXPECT_TRUE(is_remote_url("http://e.org"));
    EXPECT_TRUE(is_remote_url(" HTTPS://e.org"));
    EXPECT_TRUE(is_remote_url("\t//e.org/x"));
    EXPECT_TRUE(is_remote_url("ht\ntp://e.org"));
    EXPECT_FALSE(is_remote_url(""));
    EXPECT_FALSE(is_remote_url("/local"));
    EXPECT_FALSE(is_remote_url("ftp://e.org"));
    EXPECT_FALSE(is_remote_url("data:image/png;base64,AA"));
}

}  // namespace
}  // namespace ombrelin::render
