#pragma once
// The HTML parser has no limits of its own: its work grows with the square of the nesting depth
// and of the number of attributes on one tag, so a few hundred kilobytes of hostile markup can
// keep it busy for minutes. This pass bounds both before the parser sees the text. It reads tags
// the way the tokenizer does, approximately: whatever it misjudges only costs markup, never
// safety, since everything it lets through is parsed and sanitised as usual.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrelin::render {

inline constexpr std::size_t max_nesting_depth = 256;
inline constexpr std::size_t max_attributes_per_tag = 64;

// The input without the start tags that would open elements past max_nesting_depth, without
// the attributes past max_attributes_per_tag, and without "select" and "template" tags: the
// parser's handling of either inside tables and foreign content can fail an internal assertion
// and abort the process (closing a template, it takes an SVG or MathML "td" for a table cell),
// and neither is ever kept anyway (a template's content stays in its place). For the same
// reason no CDATA section reaches it: "<![CDATA[" becomes the start of a bogus comment, which is
// what it is in HTML content (inside SVG or MathML, which are unwrapped, its text is lost).
// The text content of style, script, title and the other elements the tokenizer reads as text
// is passed over up to the element's end tag, and so are comments and what the tokenizer reads
// as one ("<!x ...>", "<?...>"): nothing in them is a tag, and a quote in them must not hide the
// markup after them. An end tag's attributes are read like a start tag's. Inside SVG and MathML,
// where such an element may hold markup, its tags count but close nothing.
// Such a tag or section that the approximate reading takes for part of an attribute value keeps
// its text with the '<' written "&lt;". Unchanged when none of this applies.
std::string bound_markup(std::string_view html);

// True when `text`, written as the content of a style element, comes through bound_markup
// unchanged whatever follows it: nothing in it is cut or removed, and nothing in it reads as a
// tag that runs on past its end (an unclosed quote would carry such a tag over the end tag and
// into the markup after it).
bool survives_bounds_as_raw_text(std::string_view text);

}  // namespace ombrelin::render
