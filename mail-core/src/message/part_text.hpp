#pragma once
// The text of body parts as UTF-8, and the conversions between plain text and HTML.

#include "gmime_message.hpp"

#include <string>
#include <string_view>

namespace ombrelin::core {

// Decoded contents converted from the part's charset. A missing, unknown or lying charset
// falls back to UTF-8 when the bytes are UTF-8, else to Windows-1252; the result is valid UTF-8.
std::string part_text(GMimePart* part);

// Plain text as HTML: escaped, line breaks kept, web addresses linked.
std::string plain_text_as_html(std::string_view text);

// The readable text of HTML: tags removed, scripts and style sheets dropped, character
// references decoded, block ends and line-break elements as line breaks.
std::string html_as_plain_text(std::string_view html);

}  // namespace ombrelin::core
