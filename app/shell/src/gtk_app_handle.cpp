#include "gtk_app_handle.hpp"

#include "mail_auth/browser.hpp"

#include <glib.h>

#include <cstdlib>
#include <utility>

namespace ombrelin::app {
namespace {

constexpr const char* identifier = "app.ombrelin.desktop";

// An XDG base folder: the variable when it holds an absolute path, else HOME joined with the
// fallback.
std::expected<std::filesystem::path, std::string> xdg_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value) / identifier;
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / fallback / identifier;
    }
    return std::unexpected(std::string("unknown path"));
}

}  // namespace

GtkAppHandle::GtkAppHandle(std::shared_ptr<UiQueue> queue) : queue_(std::move(queue)) {}

std::expected<std::filesystem::path, std::string> GtkAppHandle::app_data_dir() const {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> GtkAppHandle::app_config_dir() const {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> GtkAppHandle::download_dir() const { return user_download_dir(); }

void GtkAppHandle::emit(std::string_view event, std::string_view json_payload) {
    queue_->push(EventItem{std::string(event), std::string(json_payload)});
}

void GtkAppHandle::show_main_window() { queue_->push(PresentItem{}); }

std::expected<void, std::string> GtkAppHandle::open_url(std::string_view url) { return auth::open_in_browser(url); }

std::expected<std::filesystem::path, std::string> app_cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::expected<std::filesystem::path, std::string> user_download_dir() {
    if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); special != nullptr && *special != '\0') {
        return std::filesystem::path(special);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / "Downloads";
    return std::unexpected(std::string("unknown path"));
}

}  // namespace ombrelin::app
