/*
 * Hands URLs and files to the desktop. A URL reaches auth::open_in_browser only after
 * check_opener_url accepts it. A path to reveal is first checked by check_reveal_path; then, if
 * the session bus lists FileManager1 as activatable or as owned, ShowItems is asked to select the
 * file. When there is no bus, no file manager, or the call fails, the parent folder's file URI is
 * opened instead.
 */
#include "desktop.hpp"

#include "app_shell/opener_scope.hpp"

#include "mail_auth/browser.hpp"

#include <mail_core/json_messages.hpp>

#include <gio/gio.h>


namespace ombrelin::app {
namespace {

constexpr std::string_view file_manager = "org.freedesktop.FileManager1";

// Holds the GError a GLib call fills in; take returns its message, or "unknown error" when none
// was set, and clears the error so it is freed once.
struct GErrorText {
    GError* error = nullptr;
    std::string take() {
        std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return text;
    }
};

// True when a file manager owns, or can be started for, the FileManager1 name.
bool file_manager_offered(GDBusConnection* bus) {
    // Activatable names are asked first, with a two-second timeout; a failed call leaves offered
    // false and falls through to NameHasOwner, which also finds a file manager already running but
    // not activatable. A failed NameHasOwner counts as not offered.
    GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    bool offered = false;
    if (names != nullptr) {
        GVariantIter* iter = nullptr;
        g_variant_get(names, "(as)", &iter);
        const gchar* name = nullptr;
        while (g_variant_iter_loop(iter, "&s", &name)) offered = offered || file_manager == name;
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    if (offered) return true;
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", file_manager.data()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (owner == nullptr) return false;
    gboolean has_owner = FALSE;
    g_variant_get(owner, "(b)", &has_owner);
    g_variant_unref(owner);
    return has_owner != FALSE;
}

std::expected<void, std::string> show_item(GDBusConnection* bus, const std::string& uri) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    GErrorText error;
    GVariant* result = g_dbus_connection_call_sync(
        bus, file_manager.data(), "/org/freedesktop/FileManager1", file_manager.data(), "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error.error);
    if (result == nullptr) return std::unexpected(error.take());
    g_variant_unref(result);
    return {};
}

std::string file_uri(const std::string& path) {
    GErrorText error;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error.error);
    // An empty result means GLib could not make a file URI of the path; the folder branch below
    // reports that as not a local path.
    if (uri == nullptr) return {};
    std::string text(uri);
    g_free(uri);
    return text;
}

}  // namespace

std::expected<void, std::string> open_url_with_desktop(std::string_view url) {
    if (auto allowed = check_opener_url(url); !allowed) return allowed;
    return auth::open_in_browser(url);
}

std::expected<void, std::string> reveal_in_file_manager(std::string_view text) {
    auto path = check_reveal_path(text);
    if (!path) return std::unexpected(path.error());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        // A file manager that fails to show the file still leaves its folder to open.
        const bool shown = file_manager_offered(bus) && show_item(bus, file_uri(path->string()));
        g_object_unref(bus);
        if (shown) return {};
    }
    // For /home/u/a.txt this is the URI of /home/u, opened by the same handler as URLs.
    const auto folder = file_uri(path->parent_path().string());
    if (folder.empty()) return std::unexpected("cannot reveal \"" + core::quoted_excerpt(text) + "\": not a local path");
    return auth::open_in_browser(folder);
}

}  // namespace ombrelin::app
