/*
 * Opens the URL through GIO's default handler and turns a failure into the GError's message,
 * freeing the error.
 */
#include "mail_auth/browser.hpp"

#include <gio/gio.h>

namespace ombrelin::auth {

std::expected<void, std::string> open_in_browser(std::string_view url) {
    const std::string uri(url);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    // GIO may fail without filling in an error; then the text is "unknown error".
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
}

}  // namespace ombrelin::auth
