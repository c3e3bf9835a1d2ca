// The web context and the web view: the app's scheme serving the embedded front end, persistent
// storage, languages, and the rules that keep the view on the app's own page.
#include "app_shell/asset_serving.hpp"
#include "app_shell/opener_scope.hpp"
#include "desktop.hpp"
#include "shell_state.hpp"

#include "app/folders.hpp"
#include "mail_core/log.hpp"
#include "mail_store/migrate.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;

// Chosen with shell_bench: with hardware acceleration the web process needs 160 to 200 MiB
// instead of about 90; the cache model made no difference for one page served from memory, and
// the document viewer's keeps no page cache.
constexpr auto acceleration_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
// The engine's cache model. It is set only when the engine_cache_model option is off, just as
// acceleration_policy applies only when engine_acceleration is off.
constexpr auto cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto path = url.find('/', scheme_end + 3);
    return std::string(url.substr(0, path)) + "/";
}

// The body moves to the heap and is owned by the GBytes, whose free function deletes it once the
// last reference to the bytes is gone. The data therefore stays valid for as long as WebKit reads
// the stream.
void finish_request(WebKitURISchemeRequest* request, ServedAsset served) {
    auto* body = new std::string(std::move(served.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
    // An asset without a content type is sent as UTF-8 plain text.
    webkit_uri_scheme_response_set_content_type(
        response, served.content_type.empty() ? "text/plain; charset=utf-8" : served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The Content-Security-Policy header is added only when the served asset carries a policy;
    // otherwise the header set stays empty.
    if (served.policy) soup_message_headers_append(headers, "Content-Security-Policy", served.policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Once the request is finished, the shell drops its own references to the response, the stream
    // and the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Only URIs under app_origin that have a path go to serve_asset, together with the configured
// content security policy. Anything else is finished with a default-constructed ServedAsset. A 500
// from serve_asset is logged as a damaged asset, and the response is still sent.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& state = *static_cast<State*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset served;
    if (uri.starts_with(app_origin) && path != nullptr) {
        // state.context is dereferenced without a check, so it must already hold a value when the
        // page makes requests.
        served = serve_asset(state.assets, state.context->config.content_security_policy, path);
        if (served.status == 500) core::log_error(shell_log_target, "embedded asset is damaged", {{"path", path}});
    }
    finish_request(request, std::move(served));
}

// The page's language list from the locale: "de_DE.UTF-8" gives "de-DE", then "de".
std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string language(*name);
        // Drops the codeset and the modifier, so "de_DE.UTF-8" and "de_DE@euro" both become
        // "de_DE".
        language = language.substr(0, language.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX") continue;
        for (auto& c : language) {
            if (c == '_') c = '-';
        }
        // Names that map to the same tag, such as "de_DE.UTF-8" and "de_DE", are kept once, at
        // their first position.
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
    return languages;
}

// Storage is kept in "web" subfolders of the app's data and cache folders. When either folder
// cannot be found or created, an ephemeral manager keeps nothing on disk.
WebKitWebsiteDataManager* create_data_manager() {
    const auto folders = FolderEnvironment::from_process();
    auto data = app_data_dir(folders);
    auto cache = app_cache_dir(folders);
    if (data) {
        // Whoever comes first, the shell or the set-up hook, creates the folder private.
        if (auto created = store::create_data_folder(*data); !created) data = std::unexpected(store::display_text(created.error()));
    }
    if (cache) {
        // The web cache keeps what the page loaded, its own folder the owner's alone as well.
        if (auto created = store::create_data_folder(*cache); !created) cache = std::unexpected(store::display_text(created.error()));
    }
    // Data and cache are kept both or neither. When both fail, only the data folder's error is
    // reported.
    if (!data || !cache) {
        core::log_warn(shell_log_target, "web storage is not kept: " + (!data ? data.error() : cache.error()));
        return webkit_website_data_manager_new_ephemeral();
    }
    const auto web_data = (*data / "web").string();
    const auto web_cache = (*cache / "web").string();
    return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                    web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
}

// Every download is cancelled and logged.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    core::log_warn(shell_log_target, "download refused");
    webkit_download_cancel(download);
}

// Only the primary button (1) counts, and Alt or Meta rule a click out. For a new-window request
// any such click counts. For a navigation inside the view only a link click with Ctrl or Shift
// held counts, so a plain link click gives false.
bool is_link_opener_click(WebKitNavigationAction* action, bool new_window) {
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    if (webkit_navigation_action_get_mouse_button(action) != 1) return false;
    if ((modifiers & (GDK_MOD1_MASK | GDK_META_MASK)) != 0) return false;
    if (new_window) return true;
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// Opens the URI with the desktop only when the link opener is on and check_opener_url accepts it.
// A refused URI is dropped silently, and a failed opening is only logged.
void hand_to_opener(const State& state, WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!state.link_opener || uri == nullptr || !check_opener_url(uri)) return;
    if (auto opened = open_url_with_desktop(uri); !opened) {
        core::log_warn(shell_log_target, "opening a link failed: " + opened.error());
    }
}

// Every decision is settled here and TRUE is returned each time, so the engine's default handling
// never runs. Navigations are used only for URIs allowed_in_view accepts. A Ctrl- or Shift-click
// to any other URI goes to the opener, and every other outside navigation is ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    const auto& state = *static_cast<State*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_link_opener_click(action, false) && !allowed_in_view(state, uri)) {
            hand_to_opener(state, action);
            webkit_policy_decision_ignore(decision);
        } else if (allowed_in_view(state, uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    // No new window is ever opened: a qualifying click is handed to the opener, and the request is
    // ignored either way.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_link_opener_click(action, true)) hand_to_opener(state, action);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Only responses whose MIME type the engine can display are used.
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

// Returning nullptr makes no new web view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Every permission request is denied.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// True for items that open links or media elsewhere, download to disk, or step through or reload
// the page. The element inspector is removed too, except in development builds, where
// create_settings also turns developer extras on.
bool removed_from_context_menu(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
#ifdef OMBRELIN_DEVELOPMENT_BUILD
        return false;
#else
        return true;
#endif
    default:
        return false;
    }
}

// Returning TRUE stops the menu from showing, so a menu with nothing useful left is suppressed
// instead of appearing as bare separators.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return filter_context_menu(menu) ? FALSE : TRUE;
}

// Marks only the first finished load of a page that may stay in the view. about: pages do not
// count, including about:blank, which allowed_in_view accepts. page_loaded keeps later loads from
// logging the mark again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (event != WEBKIT_LOAD_FINISHED || state.page_loaded) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !allowed_in_view(state, uri) || std::string_view(uri).starts_with("about:")) return;
    state.page_loaded = true;
    log_mark(state, "page loaded");
}

// Only logs the reason; nothing here reloads the view.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    core::log_error(shell_log_target, "the web process ended unexpectedly",
                    {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or termination"}});
}

// Sets the session's application info from the package name and version. The session's
// create-web-view then returns the existing main view rather than a new one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& state = *static_cast<State*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const auto& version = state.context->package.version;
    webkit_application_info_set_name(info, state.context->package.name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The handler gets the State pointer, so the State must outlive the session; state.view stays
    // null until create_web_view has stored it.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                         return static_cast<State*>(self)->view;
                     }),
                     &state);
}

WebKitWebContext* create_web_context(State& state) {
    WebKitWebsiteDataManager* manager = create_data_manager();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds the manager, so the reference from create_data_manager is released here.
    g_object_unref(manager);
    if (!state.options.engine_cache_model) webkit_web_context_set_cache_model(context, cache_model);
    // The C locale names no language: the engine's own default stays.
    const auto languages = preferred_languages();
    if (!languages.empty()) {
        // WebKit takes a null-terminated array of C strings. The pointers point into languages,
        // which lives past the call.
        std::vector<const gchar*> language_list;
        for (const auto& language : languages) language_list.push_back(language.c_str());
        language_list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context, language_list.data());
    }

    // Every app: URI is served by on_app_request with &state and no destroy notify, so the State
    // must outlive the context. The scheme is then registered as secure and as CORS-enabled.
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    // Automation is allowed, and a session handler is connected, only with the automation option.
    if (state.options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
    }
    return context;
}

// Hardware acceleration is turned off unless engine_acceleration is set. Scripts cannot open
// windows by themselves, back and forward gestures are off, and developer extras exist only in
// development builds.
WebKitSettings* create_settings(const ShellOptions& options) {
    WebKitSettings* settings = webkit_settings_new();
    if (!options.engine_acceleration) webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifdef OMBRELIN_DEVELOPMENT_BUILD
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    return settings;
}

}  // namespace

bool filter_context_menu(WebKitContextMenu* menu) {
    // Walks a copy because webkit_context_menu_remove changes the menu's own list; only the copied
    // list cells are freed afterwards.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        if (removed_from_context_menu(webkit_context_menu_item_get_stock_action(entry))) {
            webkit_context_menu_remove(menu, entry);
        }
    }
    g_list_free(items);
    // A menu left with separators only is not shown.
    bool useful = false;
    // An empty menu, or one with only separators left, gives false.
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        useful = useful || !webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(item->data));
    }
    return useful;
}

bool allowed_in_view(const State& state, std::string_view uri) {
    if (uri.starts_with(app_origin) || uri == "about:blank" || uri == "about:srcdoc") return true;
    const auto& development = state.context->config.development_url;
    return development && uri.starts_with(origin_of(*development));
}

// Unlike allowed_in_view, about: pages do not count. The result is false before the view exists or
// while it has no URI.
bool shows_app_page(const State& state) {
    const char* uri = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
    if (uri == nullptr) return false;
    const std::string_view shown(uri);
    if (shown.starts_with(app_origin)) return true;
    const auto& development = state.context->config.development_url;
    return development && shown.starts_with(origin_of(*development));
}

std::string entry_page_uri(const State& state) {
    const auto& development = state.context->config.development_url;
    if (development) return *development;
    return std::string(app_origin) + state.main_window().url;
}

// The web context and the bridge on the content manager are set up before the view is built from
// them. The shell's references to the settings and the content manager are released after
// construction. state.view is stored before connect_script_dialogs, which receives only the state.
// Every handler gets &state, which must outlive the view.
WebKitWebView* create_web_view(State& state) {
    state.web_context = create_web_context(state);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    connect_bridge(state, content);
    WebKitSettings* settings = create_settings(state.options);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", state.options.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    state.view = view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &state);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &state);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &state);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
    connect_script_dialogs(state);
    return view;
}

}  // namespace ombrelin::app
