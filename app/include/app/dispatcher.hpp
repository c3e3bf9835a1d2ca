#pragma once
// The command dispatcher: every invocation from the page is matched by name, its arguments are
// read from the payload in table order, the command's handler runs, and the page gets the
// result's JSON (null for none) or the failure's text. Nothing here ever leaves a call
// unanswered: argument errors, missing handlers and handlers that throw are answered too.
//
// Every dispatched command writes one debug line under the target "app::command" with its
// name, mode, duration and outcome, never its arguments or answer (they can hold passwords,
// client secrets and drafts).

#include "app/app_state.hpp"
#include "app/command_handlers.hpp"
#include "app/shell.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ombrelin::app {

// The log target of the dispatcher.
inline constexpr std::string_view command_log_target = "app::command";

// What the back end keeps of the running application: the handlers, the runtime that task
// commands run on, and, once the set-up hook has run, the application handle and the state.
class App {
public:
    App(CommandHandlers handlers, boost::asio::any_io_executor executor);

    const CommandHandlers& handlers() const { return handlers_; }
    const boost::asio::any_io_executor& executor() const { return executor_; }

    // Registers the state once; false (and nothing changes) when one is registered already.
    bool manage(std::shared_ptr<AppState> state);
    // The registered state; null before the set-up hook has registered it.
    std::shared_ptr<AppState> state() const;

    void set_handle(std::shared_ptr<AppHandle> handle);
    std::shared_ptr<AppHandle> handle() const;

private:
    const CommandHandlers handlers_;
    const boost::asio::any_io_executor executor_;
    mutable std::mutex mutex_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<AppHandle> handle_;
};

// Handles the invocation when its name is one of the 41 commands (exact, case-sensitive) and
// returns true: an inline command is answered before this returns, a task command later from a
// runtime thread. Returns false, with the invocation unanswered, for any other name.
bool dispatch_command(App& app, Invocation& invocation);

// The shell's entry: dispatch_command, and "Command <name> not found" for any other name.
void invoke_command(App& app, Invocation invocation);

// The window-less entry for tests and tools: invokes the command with a JSON payload and waits
// for its answer. Never call it from a thread of the runtime (a task command answers there).
InvocationAnswer call_command(App& app, std::string command, std::string json_payload);

}  // namespace ombrelin::app
