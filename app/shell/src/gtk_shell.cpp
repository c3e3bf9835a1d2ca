/*
 * Drives the shell's lifetime on the GTK main loop. Callers register plug-ins, a set-up hook and
 * an invoke handler, and must call build_configuration before run, which fails otherwise. run
 * initialises GTK, then creates the UI queue, application handle, web view and main window, loads
 * the entry page and blocks in gtk_main. The set-up hook runs from a high-priority idle source,
 * and the window is shown only after the hook succeeds. When the loop ends, the queue is closed
 * and the window, the pending call replies and the web context are released.
 */
#include "app_shell/gtk_shell.hpp"

#include "gtk_app_handle.hpp"
#include "shell_state.hpp"

#include "mail_core/log.hpp"

#include <glib-unix.h>

#include <csignal>
#include <string>
#include <utility>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;

gboolean on_quit_signal(gpointer) {
    // Returning CONTINUE keeps the source so later signals are still handled. The level check
    // avoids calling quit when no loop is running.
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

// The set-up hook runs from the loop, before anything else the loop does; the window appears
// only once it has returned. A failed hook ends the loop without a window: start-up reports it.
gboolean run_setup_hook(gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (state.setup_hook && !state.setup_hook(state.handle)) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    // setup_done is set only after a successful hook, so a failed hook never shows the window.
    state.setup_done = true;
    log_mark(state, "set-up done");
    if (state.window != nullptr) gtk_widget_show(state.window);
    dispatch_early_calls(state);
    return G_SOURCE_REMOVE;
}

void release_pending_calls(State& state) {
    for (auto& [call, pending] : state.pending) {
        // Each pending call holds a reply reference and a context reference. Both are dropped here
        // without the call being answered.
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
    state.pending.clear();
}

}  // namespace

void log_mark(const State& state, std::string_view mark) {
    // Measures the time since the state was created and logs it in whole milliseconds, so 1.8 s is
    // logged as ms=1800.
    const auto elapsed = std::chrono::steady_clock::now() - state.created;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    core::log_info(shell_log_target, mark, {{"ms", std::to_string(ms)}});
}

GtkShell::GtkShell(FrontEndAssets assets, ShellOptions options) : state_(std::make_unique<State>()) {
    state_->assets = assets;
    state_->options = options;
}

GtkShell::~GtkShell() = default;

void GtkShell::register_link_opener() { state_->link_opener = true; }

void GtkShell::register_dialogs() { state_->dialogs = true; }

void GtkShell::set_setup_hook(SetupHook hook) { state_->setup_hook = std::move(hook); }

void GtkShell::set_invoke_handler(InvokeHandler handler) { state_->invoke_handler = std::move(handler); }

void GtkShell::build_configuration() { state_->context.emplace(run_context_builder(state_->assets)); }

std::expected<void, std::string> GtkShell::run() {
    auto& state = *state_;
    if (!state.context) return std::unexpected(std::string("the shell configuration was not built"));
    const auto& config = state.context->config;
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    // The identifier is also the window class (not GTK's capitalised default), so the desktop
    // matches the window to the app.
    gdk_set_program_class(config.identifier.c_str());

    // The consumer captures state by reference. state_ is owned by the shell through a unique_ptr,
    // so the reference stays valid after run returns.
    state.queue = std::make_shared<UiQueue>(g_main_context_default(), [&state](UiItem&& item) {
        consume_ui_item(state, std::move(item));
    });
    state.handle = std::make_shared<GtkAppHandle>(state.queue);
    create_web_view(state);
    create_main_window(state);
    webkit_web_view_load_uri(state.view, entry_page_uri(state).c_str());

    // Both signal sources are removed right after gtk_main returns, so they act only while the
    // loop runs.
    const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    const guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    g_idle_add_full(G_PRIORITY_HIGH, run_setup_hook, &state, nullptr);
    gtk_main();
    g_source_remove(term);
    g_source_remove(interrupt);

    // Steps run in this order: the queue is closed, then the window is destroyed (its destroy
    // handler clears window and view), then the pending replies and the web context are released.
    state.queue->close();
    if (state.window != nullptr) gtk_widget_destroy(state.window);
    release_pending_calls(state);
    if (state.web_context != nullptr) g_object_unref(state.web_context);
    state.web_context = nullptr;
    return {};
}

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& arguments,
                                                          bool test_build) {
    CommandLine line;
    for (const auto& argument : arguments) {
        const std::string_view text(argument);
        if (text == "--automation") {
            line.shell.automation = true;
        } else if (text.starts_with("--log-file=") && text.size() > 11) {
            line.log_file = std::string(text.substr(11));
        } else if (test_build && text.starts_with("--settings=") && text.size() > 11) {
            line.settings_file = std::string(text.substr(11));
        } else if (test_build && text == "--acceleration=default") {
            line.shell.engine_acceleration = true;
        } else if (test_build && text == "--cache-model=default") {
            line.shell.engine_cache_model = true;
        } else {
            return std::unexpected("unknown argument: " + argument);
        }
    }
    return line;
}

}  // namespace ombrelin::app
