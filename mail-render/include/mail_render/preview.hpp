#pragma once
// The one-line previews of the message list.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrelin::render {

// The text content of an HTML body on one line: markup, scripts, style sheets and comments
// removed, character references decoded, white space collapsed. No length limit.
std::string html_to_snippet(std::string_view html);

// Quoted lines (first non-blank character '>') left out, lines joined, white space collapsed;
// longer than `limit` characters: the first `limit` characters followed by "…".
std::string text_snippet(std::string_view text, std::size_t limit);

// Every run of Unicode white space becomes one space; none at either end.
std::string collapse_whitespace(std::string_view text);

}  // namespace ombrelin::render
