#pragma once
// Handing URLs and files to the desktop.

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::app {

// Opens a URL in the desktop's default handler if the opener's scope allows it.
std::expected<void, std::string> open_url_with_desktop(std::string_view url);

// Shows an existing regular file (absolute path) in the file manager: selected through
// org.freedesktop.FileManager1 when the session offers it, else by opening its folder. The file
// itself is never opened or run.
std::expected<void, std::string> reveal_in_file_manager(std::string_view path);

}  // namespace ombrelin::app
