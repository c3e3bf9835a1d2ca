#pragma once
// Links for the web addresses in HTML that was made from plain text.

#include <string>
#include <string_view>

namespace ombrelin::core {

// The input is escaped text with "<br>" line breaks, as the parser's converter writes it: every
// address that starts with "http://", "https://", "mailto:" (ASCII case ignored) or "www." becomes
// a link, up to white space, a line break, a quote or an angle bracket, without the punctuation
// that ends a sentence. Everything else is copied unchanged.
std::string link_web_addresses(std::string_view html);

}  // namespace ombrelin::core
