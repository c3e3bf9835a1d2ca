/*
 * Pins the exact HTML that wrap_document and plain_text_to_html produce, comparing whole strings.
 * The policy test shows that the remote setting changes only the Content-Security-Policy sources,
 * adding https: and http: to style, image and font loads. The plain-text tests cover quotation
 * levels, line endings, escaping and which addresses become links.
 */
#include "mail_render/document.hpp"

#include <gtest/gtest.h>

namespace ombrelin::render {
namespace {

const std::string open_div = "<div style=\"white-space:pre-wrap;font-family:inherit\">";

// Every plain_text_to_html result is expected to be the text inside this one pre-wrapped div.
std::string inside(const std::string& body) { return open_div + body + "</div>"; }

TEST(WrapDocument, CarriesThePolicyForTheRemoteSetting) {
    const std::string head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"";
    const std::string tail =
        "\"><meta name=\"referrer\" content=\"no-referrer\"><style>html{color-scheme:light}body{margin:0;"
        "padding:24px;font:14px/1.5 system-ui,sans-serif;color:#1d1d1f;background:#fff;overflow-wrap:anywhere}"
        "img{max-width:100%;height:auto}table{max-width:100%}blockquote{margin:0 0 0 .8ex;padding-left:1ex;"
        "border-left:2px solid #ccc}</style></head><body><p>x</p></body></html>";
    // With remote content blocked, only data: images and fonts may load; in both settings forms
    // get no target and base addresses are refused.
    EXPECT_EQ(wrap_document("<p>x</p>", false),
              head +
                  "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; form-action "
                  "'none'; base-uri 'none'" +
                  tail);
    EXPECT_EQ(wrap_document("<p>x</p>", true),
              head +
                  "default-src 'none'; style-src 'unsafe-inline' https: http:; img-src data: https: http:; "
                  "font-src data: https: http:; form-action 'none'; base-uri 'none'" +
                  tail);
}

TEST(PlainTextToHtml, QuotationLevelsAndLines) {
    struct Case {
        const char* text;
        std::string html;
    };
    // Each '>' at the start of a line opens one blockquote level and one following space is
    // dropped. A leading space makes the line plain text. CR LF becomes LF while a lone CR stays,
    // and every non-empty result ends in a line feed.
    const Case cases[] = {
        {"", inside("")},
        {"eins\n> zwei\n>> drei\nvier", inside("eins\n<blockquote>zwei\n<blockquote>drei\n</blockquote></blockquote>vier\n")},
        {">>drei\n", inside("<blockquote><blockquote>drei\n</blockquote></blockquote>")},
        {">  zwei Leer\n", inside("<blockquote> zwei Leer\n</blockquote>")},
        {" > kein Zitat", inside(" &gt; kein Zitat\n")},
        {"a\r\nb\rc\n\n", inside("a\nb\rc\n\n")},
        {"<b>\"Tag\"</b> & mehr", inside("&lt;b&gt;\"Tag\"&lt;/b&gt; &amp; mehr\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_text_to_html(c.text), c.html) << c.text;
    }
}

TEST(PlainTextToHtml, WebAddressesBecomeLinks) {
    struct Case {
        const char* text;
        std::string html;
    };
    const Case cases[] = {
        {"Siehe https://example.org/a.", inside("Siehe <a href=\"https://example.org/a\" rel=\"noopener noreferrer\">"
                                                "https://example.org/a</a>.\n")},
        {"(http://example.org/x))", inside("(<a href=\"http://example.org/x\" rel=\"noopener noreferrer\">"
                                           "http://example.org/x</a>))\n")},
        {"HTTPS://example.org mailto:a@b.de www.example.org", inside("HTTPS://example.org mailto:a@b.de www.example.org\n")},
        {"https://e.org/?a=1&b=2", inside("<a href=\"https://e.org/?a=1&amp;b=2\" rel=\"noopener noreferrer\">"
                                          "https://e.org/?a=1&amp;b=2</a>\n")},
        {"<https://e.org>", inside("&lt;<a href=\"https://e.org\" rel=\"noopener noreferrer\">https://e.org</a>&gt;\n")},
        {"http://a.de\"onclick=x", inside("<a href=\"http://a.de\" rel=\"noopener noreferrer\">http://a.de</a>\"onclick=x\n")},
        {"> http://a.de https://b.de", inside("<blockquote><a href=\"http://a.de\" rel=\"noopener noreferrer\">http://a.de</a> "
                                            "<a href=\"https://b.de\" rel=\"noopener noreferrer\">https://b.de</a>\n</blockquote>")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_text_to_html(c.text), c.html) << c.text;
    }
}

}  // namespace
}  // namespace ombrelin::render
