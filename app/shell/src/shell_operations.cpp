// The shell's own operations, as the page asks for them: checked against the grants first, then
// run on the main thread.
#include "desktop.hpp"
#include "dialogs.hpp"
#include "shell_state.hpp"

#include <nlohmann/json.hpp>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;
using Json = nlohmann::json;

// The one text argument an opener operation takes.
std::expected<std::string, std::string> text_argument(const std::string& arguments, const char* key, std::string_view name) {
    // Parsing does not throw. Malformed JSON gives a value that is not an object, so it gets the
    // same error as a missing key or a non-string value.
    const Json args = Json::parse(arguments, nullptr, false);
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end() || !found->is_string()) {
        return std::unexpected("invalid args `" + std::string(key) + "` for shell:" + std::string(name) + ": expected a string");
    }
    return found->get<std::string>();
}

// Operations that succeed with nothing to return answer with JSON null.
const InvocationAnswer null_answer{std::string("null")};

InvocationAnswer done_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return null_answer;
}

// Dialog answers may come after the window has gone; the state outlives the loop.
std::function<void(InvocationAnswer)> answer_later(State& state, std::uint64_t call) {
    // The callback holds only the state reference and the call id, so it can be stored by dialogs
    // and run later.
    return [&state, call](InvocationAnswer answer) { answer_call(state, call, answer); };
}

GtkWindow* parent_window(const State& state) { return state.window != nullptr ? GTK_WINDOW(state.window) : nullptr; }

}  // namespace

void run_shell_operation(State& state, std::uint64_t call, std::string_view name, const std::string& arguments) {
    // The check always uses the main window's label, so every call is judged as coming from the
    // main window.
    auto granted = check_grant(state.context->grants, state.main_window().label, name);
    if (!granted) {
        answer_call(state, call, std::unexpected(granted.error()));
        return;
    }
    const auto answer = answer_later(state, call);
    switch (*granted) {
    case ShellOperation::window_minimize:
    case ShellOperation::window_toggle_maximize:
    case ShellOperation::window_close:
    case ShellOperation::window_start_dragging:
        // Window operations are answered before they run, so the answer is sent even when the
        // operation then closes the window.
        answer(null_answer);
        run_window_operation(state, *granted);
        return;
    case ShellOperation::dialog_message: {
        // Dialog operations are refused with an error unless register_dialogs was called on the
        // shell.
        if (!state.dialogs) return answer(std::unexpected(std::string("the dialog plug-in is not registered")));
        auto request = read_message_box_request(arguments);
        if (!request) return answer(std::unexpected(request.error()));
        show_message_box(parent_window(state), *request,
                         [answer](bool accepted) { answer(std::string(accepted ? "true" : "false")); });
        return;
    }
    case ShellOperation::dialog_open: {
        if (!state.dialogs) return answer(std::unexpected(std::string("the dialog plug-in is not registered")));
        auto request = read_open_dialog_request(arguments);
        if (!request) return answer(std::unexpected(request.error()));
        const bool multiple = request->multiple;
        show_open_dialog(parent_window(state), *request, [answer, multiple](std::vector<std::string> paths) {
            // Cancelling gives JSON null. A single pick gives a string, and multiple picks give an
            // array such as ["/a","/b"].
            if (paths.empty()) return answer(std::string("null"));
            // A file name that is not UTF-8 cannot travel as JSON text unchanged.
            const Json value = multiple ? Json(paths) : Json(paths.front());
            // replace swaps invalid UTF-8 bytes for U+FFFD instead of throwing.
            answer(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        });
        return;
    }
    case ShellOperation::opener_open_url: {
        if (!state.link_opener) return answer(std::unexpected(std::string("the link opener is not registered")));
        auto url = text_argument(arguments, "url", name);
        if (!url) return answer(std::unexpected(url.error()));
        // Answered at once with null on success, or with the desktop helper's error text.
        return answer(done_or_error(open_url_with_desktop(*url)));
    }
    case ShellOperation::opener_reveal: {
        // The opener operations need register_link_opener, and each takes a single string
        // argument.
        if (!state.link_opener) return answer(std::unexpected(std::string("the link opener is not registered")));
        auto path = text_argument(arguments, "path", name);
        if (!path) return answer(std::unexpected(path.error()));
        return answer(done_or_error(reveal_in_file_manager(*path)));
    }
    }
}

}  // namespace ombrelin::app
