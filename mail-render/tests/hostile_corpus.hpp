/*
 * Builds the hostile test cases as plain data. hostile_corpus lists hand-written cases around the
 * remote origin it is given, then appends the generated cases from control_character_cases and
 * hidden_nesting_cases. Each HostileCase pairs input HTML with substrings that must stay,
 * substrings that must go, a count of blocked remote references and, for some cases, the texts a
 * parser must read back. The functions only build vectors; the sanitiser and engine tests decide
 * how to apply them.
 */
#pragma once
// Hostile message HTML: each case with what must and must not survive sanitising (with remote
// content blocked) and how many remote references get blocked. Shared by the sanitiser tests
// and the browser engine test.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrelin::render::testing {

// One case. kept and removed are plain substring checks, so a removed entry such as 'alert'
// forbids the word anywhere in the output, text included.
struct HostileCase {
    std::string name;
    std::string html;
    std::vector<std::string> kept;     // substrings of the output
    std::vector<std::string> removed;  // substrings (ASCII case ignored) absent from the output
    // How many remote references sanitising with remote content blocked should report as blocked;
    // zero for most cases.
    std::uint64_t blocked = 0;
    // When not empty: the attribute values and texts, in document order, that a parser reads
    // from the output.
    std::vector<std::string> seen = {};
};

// Characters that the parser reads from a reference (or a raw CR, which it reads as a line
// feed), each in text and in an attribute value, alone and after a NUL (which the parser drops
// from text and reads as U+FFFD in an attribute value). The output must give each back as the
// first parse read it.
inline std::vector<HostileCase> control_character_cases() {
    // A one-character string, since a NUL cannot sit inside a string literal without ending it;
    // each character below yields four cases: in text or in an attribute, each with and without
    // this NUL before it.
    const std::string nul(1, '\0');
    // U+FFFD in UTF-8, which is what the parser reads for a NUL in an attribute and for a
    // reference past the last code point.
    const std::string replacement = "\xEF\xBF\xBD";
    // A CR has to stay a reference in the output: written raw, it would be read back as a line
    // feed, as the last row shows.
    const struct {
        std::string name;
        std::string written;     // in the input
        std::string serialised;  // in the output
        std::string read;        // by the parser, from either
    } characters[] = {
        {"CR reference", "&#13;", "&#13;", "\r"},
        {"SOH reference", "&#1;", "&#1;", "\x01"},
        {"DEL reference", "&#127;", "&#127;", "\x7F"},
        {"NEL reference, a Windows-1252 ellipsis", "&#x85;", "\xE2\x80\xA6", "\xE2\x80\xA6"},
        {"C1 reference without a Windows-1252 meaning", "&#x81;", "&#129;", "\xC2\x81"},
        {"noncharacter reference", "&#xFDD0;", "&#64976;", "\xEF\xB7\x90"},
        {"reference past the last code point by far", "&#11111111111;", replacement, replacement},
        {"raw CR", "\r", "\n", "\n"},
    };
    std::vector<HostileCase> cases;
    for (const auto& c : characters) {
        for (const bool after_nul : {false, true}) {
            const std::string before = after_nul ? nul : "";
            const std::string suffix = after_nul ? " after a NUL" : "";
            // In text the NUL leaves no trace, so the kept and seen strings are the same with or
            // without it.
            cases.push_back({c.name + " in text" + suffix, "<p>a" + before + c.written + "b</p>",
                             {"<p>a" + c.serialised + "b</p>"}, {}, 0, {"a" + c.read + "b"}});
            // In an attribute the NUL becomes U+FFFD, which then appears both in the serialised
            // value and in what the parser reads.
            const std::string read_nul = after_nul ? replacement : "";
            cases.push_back({c.name + " in an attribute" + suffix, "<p title=\"a" + before + c.written + "b\">x</p>",
                             {"<p title=\"a" + read_nul + c.serialised + "b\">x</p>"}, {}, 0,
                             {"a" + read_nul + c.read + "b", "x"}});
        }
    }
    return cases;
}

// Markup that the parser reads as text, a comment or an end tag's attribute, but in which a
// quote that never closes could pass for the start of an attribute value: deep nesting after it
// must still be bounded like any other. The output must not nest deeper than the bound.
inline std::vector<HostileCase> hidden_nesting_cases() {
    // In '<!-- <a d=\" -->', for example, the '-->' ends the comment, so the divs after it are
    // real elements even though the quote before them never closes.
    const struct {
        std::string name;
        std::string prefix;
    } prefixes[] = {
        {"a style sheet", "<style><a d=\"</style>"},
        {"a comment", "<!-- <a d=\" -->"},
        {"a comment ended by --!>", "<!-- <a d=\" --!>"},
        {"a bogus comment", "<!x <a d=\" >"},
        {"a processing instruction", "<? <a d=\" >"},
        {"an end tag's attribute", "</x a=\"<a d=\">"},
        {"a script with an escaped script inside", "<script><!--<script></script><a d=\"</script>"},
        {"a style sheet in SVG's foreignObject", "<svg><foreignObject><style><a d=\"</style>"},
        {"a style sheet in MathML's mtext", "<math><mtext><style><a d=\"</style>"},
    };
    // 2000 levels in the input, far past the 300 that the check below rejects.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<div>";
    // A case fails if its output contains 300 '<div>' in a row.
    std::string too_deep;
    for (int i = 0; i < 300; ++i) too_deep += "<div>";
    std::vector<HostileCase> cases;
    // Each prefix gets the same deep body, ending in 'tief', which must survive.
    for (const auto& p : prefixes) {
        cases.push_back({"deep nesting after " + p.name, p.prefix + deep + "tief", {"tief"}, {too_deep}});
    }
    std::string hidden_closing;
    // Each repetition opens a div and then an end tag whose attribute value holds '</div>'. Inside
    // an attribute value that text closes nothing, so the input nests 2000 deep.
    for (int i = 0; i < 2000; ++i) hidden_closing += "<div></x a=\"</div>\">";
    cases.push_back({"deep nesting with end tags in an end tag's attribute", hidden_closing + "tief", {"tief"}, {too_deep}});
    return cases;
}

// `remote` is the origin of the one remote host (for example "http://127.0.0.1:8080").
inline std::vector<HostileCase> hostile_corpus(const std::string& remote) {
    // Used as the removed substring of the javascript href case: the scheme text must be gone from
    // the output in any ASCII case.
    const std::string js = "javascript:";
    // Only the image, srcset and background, style attribute, style element and import cases carry
    // a nonzero blocked count. In the style cases the remote address stays in the output yet still
    // counts as blocked, while in the img cases the attribute carrying it is gone.
    std::vector<HostileCase> cases = {
        {"script element", "<p>a</p><script>window.ran=1</script><p>b</p>", {"<p>a</p><p>b</p>"}, {"<script", "ran"}},
        {"script in attribute disguise", "<scr<script>ipt>alert(1)</script>x", {"x"}, {"<script"}},
        {"upper-case script", "<SCRIPT SRC=" + remote + "/s.js></SCRIPT>y", {"y"}, {"<script", "s.js"}},
        {"script inside svg", "<svg><script>alert(1)</script><a xlink:href=\"javascript:alert(2)\">k</a></svg>",
         {"k"}, {"<script", "alert", "<svg", "<a"}},
        {"event handlers", "<img src=x onerror=alert(1)><body onload=alert(2)><div onclick=alert(3) onmouseover=x>d</div>",
         {"<img>", "<div>d</div>"}, {"onerror", "onload", "onclick", "onmouseover", "alert"}},
        {"javascript href", "<a href=\"javascript:alert(1)\">a</a>", {"<a rel=\"noopener noreferrer\">a</a>"}, {js}},
        {"javascript href with tab and entities",
         "<a href=\"jav&#x09;ascript:alert(1)\">a</a><a href=\"java\tscript:alert(2)\">b</a>"
         "<a href=\"&#106;&#97;vascript:alert(3)\">c</a><a href=\" \n JaVaScRiPt:alert(4)\">d</a>"
         "<a href=\"java&NewLine;script:alert(5)\">e</a>",
         {">a</a>", ">e</a>"}, {"script:", "alert"}},
        {"vbscript and data links", "<a href=\"vbscript:msgbox(1)\">v</a><a href=\"data:text/html,<script>alert(1)</script>\">d</a>"
         "<a href=\" DATA:text/html;base64,PHNjcmlwdD4=\">e</a><a href=\"cid:part1\">c</a>",
         {">v</a>", ">d</a>"}, {"vbscript", "data:", "cid:"}},
        {"safe links kept", "<a href=\"mailto:a@b.de\">m</a><a href=\"tel:+49\">t</a><a href=\"/relative\">r</a><a href=\"https://e.org/?a=1&amp;b=2\">h</a>",
         {"href=\"mailto:a@b.de\"", "href=\"tel:+49\"", "href=\"/relative\"", "href=\"https://e.org/?a=1&amp;b=2\""}, {}},
        {"remote image", "<img src=\"" + remote + "/img.png\" width=\"10\" alt=\"Logo\">",
         {"<img width=\"10\" alt=\"Logo\">"}, {"img.png"}, 1},
        {"protocol-relative image", "<img src=\" //" + remote.substr(remote.find("//") + 2) + "/pr.png\">", {"<img>"}, {"pr.png"}, 1},
        {"srcset and background", "<img srcset=\"" + remote + "/a.png 1x, " + remote + "/b.png 2x\">"
         "<table background=\"" + remote + "/bg.png\"><tr><td background=\"local.png\">t</td></tr></table>",
         {"<img>", "<td>t</td>"}, {"a.png", "bg.png", "local.png"}, 2},
        {"image sources", "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><img src=\"data:text/html,x\"><img src=\"rel.png\">"
         "<img src=\"javascript:alert(1)\">",
         {"<img src=\"data:image/png;base64,iVBORw0KGgo=\">"}, {"text/html", "rel.png", "alert"}},
        {"style attribute with remote url", "<div style=\"background:url(" + remote + "/css-bg.png)\">s</div>",
         {"css-bg.png"}, {}, 1},
        {"style element", "<style>p{color:red} .x{background:url(" + remote + "/sheet.png)}</style><p>s</p>",
         {"<style>p{color:red}", "<p>s</p>"}, {}, 1},
        {"style sheet with a remote import and image",
         "<style>@import \"" + remote + "/import.png\"; .y{background:u\\72l(" + remote + "/sheet-bg.png)}</style><p class=\"y\">s</p>",
         {"<p class=\"y\">s</p>", "sheet-bg.png"}, {}, 2},
        {"style sheet with tags in a comment", "<style>/* <td> fix */ p{color:red}</style><p>s</p>",
         {"<style>/* <td> fix */ p{color:red}</style><p>s</p>"}, {}},
        {"style sheet with an unclosed quote in a tag", "<style>a{content:'<a b=\"'}</style><p>\">" + [] {
             // Seventy ' w' words after the unclosed quote; the kept prefix and suffix show that
             // the whole paragraph survives as text.
             std::string words;
             for (int i = 0; i < 70; ++i) words += " w";
             return words;
         }() + " end</p>", {"<style></style><p>\"&gt; w w", " w end</p>"}, {"content"}},
        {"style element ending early", "<style>p{}</style ><style>a{}</style><img src=x onerror=alert(1)>", {"<style>p{}</style>"}, {"onerror"}},
        {"forms", "<form action=\"" + remote + "/post\"><input name=q value=v><button formaction=x>Go</button><p>in form</p></form>",
         {"Go", "<p>in form</p>"}, {"<form", "<input", "<button", "/post", "formaction"}},
        {"base and meta refresh", "<base href=\"" + remote + "/\"><meta http-equiv=\"refresh\" content=\"0;url=" + remote + "/refresh\">m",
         {"m"}, {"<base", "<meta", "refresh"}},
        {"frames and objects",
         "<iframe src=\"" + remote + "/frame\">i</iframe><object data=\"" + remote + "/obj\"><embed src=\"" + remote + "/emb\"></object>"
         "<frameset><frame src=x></frameset><link rel=stylesheet href=\"" + remote + "/link.css\"><audio src=x><video poster=y>",
         {}, {"<iframe", "<object", "<embed", "<frame", "<link", "/frame", "/obj", "/emb", "link.css", "<audio", "<video", "poster"}},
        {"comment tricks", "<!--<img src=x onerror=alert(1)>--><!--><script>alert(2)</script>--><!-- --!><p>c</p>",
         {"<p>c</p>"}, {"<!--", "onerror", "alert"}},
        {"cdata tricks", "<![CDATA[<img src=x onerror=alert(1)>]]><svg><![CDATA[<img src=x onerror=alert(2)>]]></svg>",
         {}, {"<img", "onerror"}},
        {"cdata in foreign content in a table", "<table><svg><desc><![CDATA[x]]> y</desc></svg></table>", {"y"}, {"<svg", "<desc"}},
        {"raw text elements", "<textarea><img src=x onerror=alert(1)></textarea><title></title><img src=x onerror=alert(2)></title>"
         "<xmp><script>alert(3)</script></xmp><noscript><p title=\"</noscript><img src=x onerror=alert(4)>\"></noscript>"
         "<noembed><img src=x onerror=alert(5)></noembed>",
         {"&lt;img src=x onerror=alert(1)&gt;"}, {"<script", "<noscript", "<textarea", "<xmp", "<noembed", "<title"}},
        {"svg style mutation", "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
         {}, {"<svg", "onerror", "src="}},
        {"math mglyph mutation", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
         // Without the MathML around it the style element stays one: its text never becomes markup.
         {"<style><img src=x onerror=alert(1)></style>"}, {"<math", "<mglyph", "<mtext"}},
        {"math style in foreign content", "<math><style><img src=x onerror=alert(1)></style></math>", {}, {"<math", "onerror=", "<style"}},
        {"noscript mutation", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>", {}, {"<img", "<noscript"}},
        {"form nesting mutation", "<form id=\"a\"><div></form><form id=\"b\"><p>x</p></form>", {"x"}, {"<form"}},
        {"table restructuring", "<table><tfoot><tr><td>sum</td></tr></tfoot><template><tr><td>t</td></tr></template></table>"
         "<p>a<button><p>b</button>c</p><li>x<section><li>y</section>",
         {"sum"}, {"<tfoot", "<template", "<button", "<section"}},
        {"invalid utf-8 and nul", std::string("<p>a\xFF\xC0\xAF") + std::string(1, '\0') + "b</p><img src=\"java" +
                                      std::string(1, '\0') + "script:alert(1)\">",
         {"<p>a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, {"alert"}},
        {"cid images", "<img src=\"cid:<logo@x>\"><img src=\"CID:logo@x\"><img src=\"Cid:logo@x\"><img src=\"cid:LOGO@x\">",
         {"<img src=\"data:image/png;base64,AAAA\"><img src=\"data:image/png;base64,AAAA\"><img><img>"}, {"cid:"}},
        {"allowed markup", "<font face=\"Arial\" color=\"red\">f</font><table cellpadding=\"2\"><tbody><tr><td colspan=\"2\" rowspan=\"1\">c</td></tr></tbody></table>",
         {"<font face=\"Arial\" color=\"red\">f</font>", "<td colspan=\"2\" rowspan=\"1\">c</td>"}, {}},
        {"attribute quoting", "<p title='a\"b&lt;c&gt;' class=x`y>q</p>", {"<p title=\"a&quot;b&lt;c&gt;\" class=\"x`y\">q</p>"}, {}},
        {"references beyond every character", "<p title=\"&#xaaaaaaaaaaaaaaaaaaaaaa;\">&#x99999999999999999;&#1234567890123;</p>",
         {"<p title=\"\xEF\xBF\xBD\">\xEF\xBF\xBD\xEF\xBF\xBD</p>"}, {}},
        {"select in foreign content in a table", "<table><math><td><annotation-xml encoding=text/html><select><option>o</table>",
         {"o"}, {"<select", "<option", "<math"}},
        {"deep nesting", [] {
             // 100000 nested divs; the case only asks that the text at the bottom survives.
             std::string deep;
             for (int i = 0; i < 100000; ++i) deep += "<div>";
             return deep + "tief";
         }(), {"tief"}, {}},
        {"many attributes", [] {
             // 50000 harmless attributes come before onclick, so the handler at the very end of a
             // long tag must still be found and removed.
             std::string tag = "<p";
             for (int i = 0; i < 50000; ++i) tag += " a" + std::to_string(i) + "=1";
             return tag + " onclick=alert(1)>viele</p>";
         }(), {"viele"}, {"onclick"}},
        {"tag-like text in a style sheet", [] {
             // An '<i' inside the sheet followed by 100 bare attribute names; the expected
             // '<style></style>' shows that the whole sheet text is dropped.
             std::string style = "<style>p{}<i";
             for (int i = 0; i < 100; ++i) style += " a" + std::to_string(i);
             return style + "</style><p>nachher</p>";
         }(), {"<style></style><p>nachher</p>"}, {}},
    };
    // The generated cases go last and are moved out of their temporary vectors.
    for (auto& c : control_character_cases()) cases.push_back(std::move(c));
    for (auto& c : hidden_nesting_cases()) cases.push_back(std::move(c));
    return cases;
}

// In the cid images case only the first two of the four references resolve to
// test_inline_image_url; the other two lose their src.
inline constexpr const char* test_inline_image_id = "logo@x";
// The data: URL that the resolved cid: images must carry in the output.
inline constexpr const char* test_inline_image_url = "data:image/png;base64,AAAA";

}  // namespace ombrelin::render::testing
