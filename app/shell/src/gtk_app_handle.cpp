/*
 * Implements the application handle for the GTK shell. Folder lookups call the folder helpers
 * directly. Events and requests to raise the window are pushed onto the UI queue as items, and the
 * main loop consumes them later, so the caller never touches GTK itself.
 */
#include "gtk_app_handle.hpp"

#include "app/folders.hpp"
#include "mail_auth/browser.hpp"

#include <glib.h>

#include <cstdlib>
#include <utility>

namespace ombrelin::app {

GtkAppHandle::GtkAppHandle(std::shared_ptr<UiQueue> queue) : queue_(std::move(queue)) {}

std::expected<std::filesystem::path, std::string> GtkAppHandle::app_data_dir() const {
    return app::app_data_dir(FolderEnvironment::from_process());
}

std::expected<std::filesystem::path, std::string> GtkAppHandle::app_config_dir() const {
    return app::app_config_dir(FolderEnvironment::from_process());
}

std::expected<std::filesystem::path, std::string> GtkAppHandle::download_dir() const { return user_download_dir(); }

void GtkAppHandle::emit(std::string_view event, std::string_view json_payload) {
    // Both strings are copied into the queued item, since the views need not outlive this call.
    queue_->push(EventItem{std::string(event), std::string(json_payload)});
}

void GtkAppHandle::show_main_window() { queue_->push(PresentItem{}); }

std::expected<void, std::string> GtkAppHandle::open_url(std::string_view url) { return auth::open_in_browser(url); }

std::expected<std::filesystem::path, std::string> user_download_dir() {
    // An unset or empty XDG Downloads entry falls back to $HOME/Downloads. A relative HOME is
    // rejected, so HOME=home/me gives the unknown-path error.
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); special != nullptr && *special != '\0') {
        return std::filesystem::path(special);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / "Downloads";
    return std::unexpected(std::string(unknown_path_text));
}

}  // namespace ombrelin::app
