/*
 * Tests the preview text. html_to_snippet turns HTML into its visible text on a single line.
 * text_snippet drops quoted lines, joins the rest with single spaces and cuts to a limit counted
 * in characters. collapse_whitespace turns each whitespace run into one space. One test feeds
 * html_to_snippet's result into text_snippet, so the two are checked together as well as apart.
 */
#include "mail_render/preview.hpp"

#include "mail_core/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrelin::render {
namespace {

struct SnippetCase {
    const char* html;
    const char* preview;
};

// Block ends, line breaks and even adjacent inline elements become one space; style and script
// contents are dropped; entities are decoded once only, so "&amp;lt;" ends as "&lt;"; title text
// is kept.
TEST(HtmlToSnippet, TextContentOnOneLine) {
    const SnippetCase cases[] = {
        {"<p>Hallo</p><p>Welt</p>", "Hallo Welt"},
        {"Hallo<br>Welt", "Hallo Welt"},
        {"<b>fett</b><i>kursiv</i>", "fett kursiv"},
        {"<style>p{color:red}</style><script>alert(1)</script>Text", "Text"},
        {"vorher<!-- Kommentar -->nachher", "vorher nachher"},
        {"A &amp;&nbsp;&nbsp;B", "A & B"},
        {"&lt;b&gt; ist kein Tag", "<b> ist kein Tag"},
        {"&amp;lt;", "&lt;"},
        {"<svg><style>x{}</style><text>Grafik</text></svg>", "Grafik"},
        {"", ""},
        {"   \n\t ", ""},
        {"<title>Betreff</title><div>\xC2\xA0Inhalt\xE2\x80\x83 hier </div>", "Betreff Inhalt hier"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_to_snippet(c.html), c.preview) << c.html;
    }
}

TEST(HtmlToSnippet, QuotedVisibleTextGivesAnEmptyPreview) {
    // The decoded "&gt;" leads the one line html_to_snippet makes, so text_snippet takes the whole
    // line as quoted and nothing is left.
    EXPECT_EQ(text_snippet(html_to_snippet("<p>&gt; zitiert</p><p>mehr</p>"), 200), "");
}

TEST(HtmlToSnippet, HostileInputGivesValidUtf8) {
    // Two invalid bytes, a NUL, 50,000 stray '<' and 200,000 characters of text.
    const std::string input = std::string("<p>a\xFF\xFE") + std::string(1, '\0') + "b</p>" + std::string(50000, '<') +
                              std::string(200000, 'x');
    const std::string preview = html_to_snippet(input);
    EXPECT_TRUE(core::is_valid_utf8(preview));
    // Each invalid byte becomes the same three-byte sequence, so two of them follow the "a".
    EXPECT_TRUE(preview.starts_with("a\xEF\xBF\xBD\xEF\xBF\xBD")) << preview.substr(0, 20);
    EXPECT_EQ(preview.find('\0'), std::string::npos);
}

TEST(HtmlToSnippet, DeepNestingIsHandled) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div><b>";
    deep += "tief";
    EXPECT_EQ(html_to_snippet(deep), "tief");
}

TEST(TextSnippet, QuotedLinesAreLeftOut) {
    // Lines starting with '>' are dropped even when indented or doubled; the blank line adds no
    // extra space.
    EXPECT_EQ(text_snippet("Hallo Anna,\n\n> alt\n>> älter\n  > eingerückt\nGruß\n", 200), "Hallo Anna, Gruß");
    EXPECT_EQ(text_snippet("a\r\nb\r\n", 200), "a b");
    EXPECT_EQ(text_snippet("", 200), "");
    EXPECT_EQ(text_snippet(" \n\t\n", 200), "");
    EXPECT_EQ(text_snippet("> nur\n> Zitat", 200), "");
}

TEST(TextSnippet, CutsAtTheLimitInCharacters) {
    EXPECT_EQ(text_snippet(std::string(200, 'a'), 200), std::string(200, 'a'));
    // Exactly 200 characters gets no suffix; one more is cut to 200 and the suffix bytes are
    // added.
    EXPECT_EQ(text_snippet(std::string(201, 'a'), 200), std::string(200, 'a') + "\xE2\x80\xA6");
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xBC";
    // Each repeated unit is two bytes, so 200 characters are the first 400 bytes.
    EXPECT_EQ(text_snippet(umlauts, 200), umlauts.substr(0, 400) + "\xE2\x80\xA6");
    // The cut falls after the space, which is kept before the suffix.
    EXPECT_EQ(text_snippet(std::string(199, 'a') + " b", 200), std::string(199, 'a') + " \xE2\x80\xA6");
}

TEST(CollapseWhitespace, EveryUnicodeSpaceRunBecomesOneSpace) {
    EXPECT_EQ(collapse_whitespace("  a \t\r\n b\xC2\xA0\xE2\x80\xA8" "c  "), "a b c");
    EXPECT_EQ(collapse_whitespace("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ombrelin::render
