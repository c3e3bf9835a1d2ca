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
// the attributes past max_attributes_per_tag, and without "select" tags: the parser's handling
// of a select inside tables and foreign content can fail an internal assertion and abort the
// process, and a select is never kept anyway. For the same reason no CDATA section reaches it:
// "<![CDATA[" becomes the start of a bogus comment, which is what it is in HTML content (inside
// SVG or MathML, which are unwrapped, its text is lost). The text content of elements such as
// style, script and title, outside SVG and MathML, is passed over as the tokenizer reads it.
// Unchanged when none of this applies.
std::string bound_markup(std::string_view html);

}  // namespace ombrelin::render
