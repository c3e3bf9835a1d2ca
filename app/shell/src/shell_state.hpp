#pragma once
// What the GTK shell keeps while it runs. Everything here belongs to the main thread; other
// threads reach it only through the UiQueue.

#include "app_shell/gtk_shell.hpp"
#include "app_shell/shell_context.hpp"
#include "ui_queue.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrelin::app {

class GtkAppHandle;

// A call of the page waiting for its answer.
struct PendingCall {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    bool shell_operation = false;
};

// A call that came before the set-up hook had returned; dispatched right after it.
struct EarlyCall {
    std::uint64_t call = 0;
    std::string command;
    std::variant<std::string, RawBytesPayload> payload;
};

// The last press of a pointer button that the web view saw.
struct PointerPress {
    guint button = 0;
    gdouble x_root = 0;
    gdouble y_root = 0;
    guint32 time = 0;
    bool held = false;
};

struct GtkShell::State {
    FrontEndAssets assets;
    ShellOptions options;
    bool link_opener = false;
    bool dialogs = false;
    SetupHook setup_hook;
    InvokeHandler invoke_handler;
    std::optional<ShellContext> context;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    bool maximized = false;
    PointerPress press;
    std::shared_ptr<UiQueue> queue;
    std::shared_ptr<GtkAppHandle> handle;
    std::unordered_map<std::uint64_t, PendingCall> pending;
    std::uint64_t next_call = 1;
    std::vector<EarlyCall> early_calls;
    bool setup_done = false;
    bool page_loaded = false;
    bool command_answered = false;

    const WindowConfig& main_window() const { return context->main_window(); }
};

// The app's own origin with its trailing slash ("app://main/").
inline constexpr std::string_view app_origin = "app://main/";

// web_view.cpp
WebKitWebView* create_web_view(GtkShell::State& state);
bool shows_app_page(const GtkShell::State& state);
bool allowed_in_view(const GtkShell::State& state, std::string_view uri);
// Keeps the editing items of the page's context menu and removes opening in new windows,
// downloads and navigation (and the inspector outside development builds); false when nothing
// worth showing is left.
bool filter_context_menu(WebKitContextMenu* menu);
std::string entry_page_uri(const GtkShell::State& state);

// main_window.cpp
// Title, size, minimum size, position, frame and icon of a window as configured.
void configure_window(GtkWindow* window, const WindowConfig& config, const WindowIcons& icons);
GtkWidget* create_main_window(GtkShell::State& state);
void present_main_window(GtkShell::State& state);
void run_window_operation(GtkShell::State& state, ShellOperation operation);

// bridge.cpp
void connect_bridge(GtkShell::State& state, WebKitUserContentManager* content);
void answer_call(GtkShell::State& state, std::uint64_t call, const InvocationAnswer& answer);
void dispatch_early_calls(GtkShell::State& state);
void consume_ui_item(GtkShell::State& state, UiItem&& item);

// shell_operations.cpp
void run_shell_operation(GtkShell::State& state, std::uint64_t call, std::string_view name,
                         const std::string& arguments);

// dialogs.cpp
void connect_script_dialogs(GtkShell::State& state);

// The log target of the shell.
inline constexpr std::string_view shell_log_target = "app::shell";

// Logs a start-up mark with the milliseconds since the shell was made.
void log_mark(const GtkShell::State& state, std::string_view mark);

}  // namespace ombrelin::app
