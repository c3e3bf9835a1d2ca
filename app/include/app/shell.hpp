#pragma once
// The seams between the back end's start-up and the window shell. Start-up (`run_app`, the set-up
// hook, the command dispatcher, the event forwarder) is written against these interfaces only, so it
// runs in tests without a window; the GTK shell implements them for the real program.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace ombrelin::app {

// The application handle as the back end uses it. Every member may be called from any thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user application-data and configuration folders ("app.ombrelin.desktop" below the
    // XDG data and configuration homes); a failure is the path error's text. Neither is created here.
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
    virtual std::expected<std::filesystem::path, std::string> app_config_dir() const = 0;
    // The user's Downloads folder; "unknown path" when there is none. Never created.
    virtual std::expected<std::filesystem::path, std::string> download_dir() const = 0;

    // Sends an event with a JSON payload to every listener of the page. Failures are dropped:
    // nobody retries an event.
    virtual void emit(std::string_view event, std::string_view json_payload) = 0;
    // Brings the window "main" to the front (de-iconified); nothing when there is no window.
    virtual void show_main_window() = 0;
    // Hands a URL to the desktop's default handler; the failure's text otherwise.
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

// A command payload that arrived as raw bytes instead of a JSON object.
struct RawBytesPayload {};

// The answer to one invocation: a JSON text on success, a plain text on failure.
using InvocationAnswer = std::expected<std::string, std::string>;

// One call of a command from the page. `reply` is called exactly once, from any thread.
struct Invocation {
    std::string command;
    std::variant<std::string, RawBytesPayload> payload;  // JSON text as the page sent it
    std::function<void(InvocationAnswer)> reply;
};

// Called once by the shell on its main thread when the event loop is ready and the main window
// exists. On a failure the shell shows no window, delivers no command, ends its loop at once and
// returns from `run` (its result is then ignored); start-up writes the set-up failure message
// with the failure's text and ends the program with status 1.
using SetupHook = std::function<std::expected<void, std::string>(std::shared_ptr<AppHandle>)>;
// Called by the shell on its main thread for every invocation of a command name (the names the
// shell serves itself never reach it).
using InvokeHandler = std::function<void(Invocation)>;

// The window shell as start-up drives it, in this order: the two plug-ins, the hook and the
// handler, the configuration (built on a thread with a large stack), then `run` on the main thread.
class Shell {
public:
    virtual ~Shell() = default;

    virtual void register_link_opener() = 0;
    virtual void register_dialogs() = 0;
    virtual void set_setup_hook(SetupHook hook) = 0;
    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    // Builds the generated shell configuration around the embedded front end and keeps it for
    // `run`. Called on a thread of its own; an exception leaving it is a fatal build failure.
    virtual void build_configuration() = 0;
    // Runs the event loop on the calling thread until the application ends; the failure's text
    // when the shell cannot start or run.
    virtual std::expected<void, std::string> run() = 0;
};

}  // namespace ombrelin::app
