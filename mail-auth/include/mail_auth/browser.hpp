#pragma once
// Hands a URL to the user's default browser.

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::auth {

// Asks the desktop's default handler of the URL's scheme to open it. The URL travels as one
// argument to the handler; no shell ever sees it. The error is the desktop's text.
std::expected<void, std::string> open_in_browser(std::string_view url);

}  // namespace ombrelin::auth
