#include "app_shell/gtk_shell.hpp"

#include "gtk_app_handle.hpp"
#include "shell_state.hpp"

#include <glib-unix.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;

gboolean on_quit_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

// A copy of every log line in a file, with its own exact time stamps.
void attach_log_file(const std::filesystem::path& file) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %l %v",
                                                                     spdlog::pattern_time_type::utc));
    spdlog::default_logger()->sinks().push_back(std::move(sink));
    // Readers follow the file while the app runs.
    spdlog::default_logger()->flush_on(spdlog::level::trace);
}

// The set-up hook runs from the loop, before anything else the loop does; the window appears
// only once it has returned.
gboolean run_setup_hook(gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (state.setup_hook) {
        auto done = state.setup_hook(state.handle);
        if (!done) {
            std::cerr << "Failed to setup app: error encountered during setup hook: " << done.error() << std::endl;
            spdlog::default_logger()->flush();
            std::_Exit(1);
        }
    }
    state.setup_done = true;
    spdlog::info("set-up done after {} ms", elapsed_ms(state));
    if (state.window != nullptr) gtk_widget_show(state.window);
    dispatch_early_calls(state);
    return G_SOURCE_REMOVE;
}

// The identifier names the program and its window class (not GTK's capitalised default), so
// the desktop matches the window to the app.
void identify_program(const ShellContext& context) {
    g_set_prgname(context.config.identifier.c_str());
    g_set_application_name(context.config.product_name.c_str());
}

}  // namespace

long long elapsed_ms(const State& state) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - state.created).count();
}

GtkShell::GtkShell(FrontEndAssets assets, ShellOptions options) : state_(std::make_unique<State>()) {
    state_->assets = assets;
    state_->options = std::move(options);
}

GtkShell::~GtkShell() = default;

void GtkShell::register_link_opener() {
    // The first call from start-up, which has installed logging by now.
    if (!state_->options.log_file.empty()) attach_log_file(state_->options.log_file);
    state_->link_opener = true;
}

void GtkShell::register_dialogs() { state_->dialogs = true; }

void GtkShell::set_setup_hook(SetupHook hook) { state_->setup_hook = std::move(hook); }

void GtkShell::set_invoke_handler(InvokeHandler handler) { state_->invoke_handler = std::move(handler); }

void GtkShell::build_configuration() { state_->context.emplace(run_context_builder(state_->assets)); }

std::expected<void, std::string> GtkShell::run() {
    auto& state = *state_;
    if (!state.context) return std::unexpected(std::string("the shell configuration was not built"));
    identify_program(*state.context);
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    gdk_set_program_class(state.context->config.identifier.c_str());

    state.queue = std::make_shared<UiQueue>(g_main_context_default(), [&state](UiItem&& item) {
        consume_ui_item(state, std::move(item));
    });
    state.handle = std::make_shared<GtkAppHandle>(state.queue);
    create_web_view(state);
    create_main_window(state);
    webkit_web_view_load_uri(state.view, entry_page_uri(state).c_str());

    const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    const guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    g_idle_add_full(G_PRIORITY_HIGH, run_setup_hook, &state, nullptr);
    gtk_main();
    g_source_remove(term);
    g_source_remove(interrupt);

    state.queue->close();
    if (state.window != nullptr) gtk_widget_destroy(state.window);
    for (auto& [call, pending] : state.pending) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
    state.pending.clear();
    if (state.web_context != nullptr) g_object_unref(state.web_context);
    state.web_context = nullptr;
    return {};
}

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& arguments,
                                                          bool settings_allowed) {
    CommandLine line;
    for (const auto& argument : arguments) {
        const std::string_view text(argument);
        if (text == "--automation") {
            line.shell.automation = true;
        } else if (text.starts_with("--log-file=") && text.size() > 11) {
            line.shell.log_file = std::string(text.substr(11));
        } else if (settings_allowed && text.starts_with("--settings=") && text.size() > 11) {
            line.settings_file = std::string(text.substr(11));
        } else {
            return std::unexpected("unknown argument: " + argument);
        }
    }
    return line;
}

}  // namespace ombrelin::app
