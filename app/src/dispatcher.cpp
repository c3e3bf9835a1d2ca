/*
 * Runs a command sent from the page by name: dispatch_command finds its route in a table built at
 * compile time from AllCommands, and dispatch_one either calls the handler at once or spawns it as
 * a coroutine on the app's executor, as the command's mode says. Both paths read the arguments and
 * check the handler and state in prepare, turn the handler's result into JSON or an error text in
 * settle, and log and reply once through finish, with a thrown exception becoming an internal
 * error. The App holds the handler table and the state and handle, which are read under its mutex
 * at dispatch time. call_command wraps all this in a promise and blocks until the reply.
 */
#include "app/dispatcher.hpp"

#include "command_arguments.hpp"

#include "app_bridge/record_writers.hpp"
#include "app_bridge/result_writers.hpp"

#include <mail_core/json_messages.hpp>
#include <mail_core/json_writer.hpp>
#include <mail_core/log.hpp>
#include <mail_core/unicode.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace ombrelin::app {

namespace {

using Started = std::chrono::steady_clock::time_point;

// How a command ended, as its log line says it.
enum class Outcome { ok, failed, invalid_args, no_handler, no_state, internal_error };

// Spelled as the log's outcome field; the return after the switch covers a value outside the enum.
std::string_view outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok: return "ok";
        case Outcome::failed: return "failed";
        case Outcome::invalid_args: return "invalid args";
        case Outcome::no_handler: return "no handler";
        case Outcome::no_state: return "no state";
        case Outcome::internal_error: return "internal error";
    }
    return "failed";
}

struct Settled {
    Outcome outcome = Outcome::ok;
    InvocationAnswer answer;
};

Settled refused(Outcome outcome, std::string text) { return Settled{outcome, std::unexpected(std::move(text))}; }

std::string command_text(std::string_view command, std::string_view rest) {
    std::string text = "Command ";
    text.append(command).append(rest);
    return text;
}

// A name from the page as answers and log lines show it: at most the first few hundred bytes,
// with control characters (a NUL included) written out, so that the text shows what was sent.
std::string shown_name(std::string_view name) {
    const std::string excerpt = core::quoted_excerpt(core::to_valid_utf8(name));
    std::string shown;
    for (const char c : excerpt) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        shown += "\\u00";
        shown += digits[byte >> 4];
        shown += digits[byte & 0xF];
    }
    return shown;
}

// A handler that throws is a bug: the page gets a plain failure, the log the exception's text.
// Called inside a catch handler.
Settled internal_error(std::string_view command) {
    // The bare throw rethrows the exception being handled, so this must run inside a catch;
    // anything not derived from std::exception keeps the generic text.
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& failure) {
        what = failure.what();
    } catch (...) {
    }
    // The exception text goes to the log only; the page's answer names just the command.
    core::log_error(command_log_target, "command failed with an exception",
                    {{"command", std::string(command)}, {"error", std::move(what)}});
    return refused(Outcome::internal_error, command_text(command, " failed: internal error"));
}

void finish(Invocation& invocation, std::string_view command, CommandMode mode, Started started, Settled settled) {
    // Time is counted from dispatch_command, so it includes reading the arguments and, for a task,
    // the wait before the coroutine ran.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    core::log_debug(command_log_target, "command answered",
                    {{"command", std::string(command)},
                     {"mode", std::string(mode_name(mode))},
                     {"micros", std::to_string(micros)},
                     {"outcome", std::string(outcome_name(settled.outcome))}});
    invocation.reply(std::move(settled.answer));
}

// The handler's outcome as the page's answer: the result's JSON (null for none) or the text.
// The result itself stays with the caller, to be freed after the answer is out.
template <class R>
Settled settle(std::expected<R, std::string>& outcome) {
    // A successful void result answers with the JSON null, e.g. after tagging messages.
    if (!outcome) return refused(Outcome::failed, std::move(outcome.error()));
    if constexpr (std::is_void_v<R>) {
        return Settled{Outcome::ok, std::string("null")};
    } else {
        return Settled{Outcome::ok, core::write_json(*outcome)};
    }
}

// What a command needs besides its arguments, taken from the app when it is dispatched.
template <class C>
struct Inputs {
    // The handler, state and handle are copied when the command is dispatched, so a task keeps
    // them alive even if the App's handle is replaced later.
    typename C::Handler handler;
    std::shared_ptr<AppState> state;
    std::shared_ptr<AppHandle> handle;
};

template <class C>
struct Ready {
    typename C::arguments arguments;
};

// Reads the arguments and checks that the command can run; the early answer otherwise.
template <class C>
std::expected<Ready<C>, Settled> prepare(const Inputs<C>& inputs, const Invocation& invocation) {
    // Arguments are read first, so bad arguments are reported even for a command with no handler;
    // only commands that receive more than their arguments need the state.
    const Payload payload(invocation.payload);
    auto arguments = read_arguments<C>(payload);
    if (!arguments) return std::unexpected(refused(Outcome::invalid_args, std::move(arguments.error())));
    if (!inputs.handler) return std::unexpected(refused(Outcome::no_handler, command_text(C::name, " has no handler")));
    if (C::receives != Receives::arguments_only && !inputs.state) {
        return std::unexpected(
            refused(Outcome::no_state, command_text(C::name, " cannot run before the application state is registered")));
    }
    return Ready<C>{std::move(*arguments)};
}

template <class C>
typename C::Outcome call_inline(const Inputs<C>& inputs, Ready<C> ready) {
    // Handlers that take only arguments get just those; the others first get the AppState by
    // reference, whose presence prepare has checked.
    if constexpr (C::receives == Receives::arguments_only) {
        return std::apply(inputs.handler, std::move(ready.arguments));
    } else {
        return std::apply([&](auto&&... arguments) { return inputs.handler(*inputs.state, std::move(arguments)...); },
                          std::move(ready.arguments));
    }
}

// The handler's coroutine, not yet started.
template <class C>
boost::asio::awaitable<typename C::Outcome> start_handler(const Inputs<C>& inputs, Ready<C> ready) {
    // app_and_state handlers get the handle before the state; the others get only the state's
    // shared pointer, which keeps it alive across the coroutine's suspensions.
    if constexpr (C::receives == Receives::app_and_state) {
        return std::apply(
            [&](auto&&... arguments) { return inputs.handler(inputs.handle, inputs.state, std::move(arguments)...); },
            std::move(ready.arguments));
    } else {
        return std::apply([&](auto&&... arguments) { return inputs.handler(inputs.state, std::move(arguments)...); },
                          std::move(ready.arguments));
    }
}

template <class C>
void run_inline(Inputs<C> inputs, Invocation invocation, Started started) {
    std::optional<typename C::Outcome> outcome;
    Settled settled;
    try {
        auto ready = prepare<C>(inputs, invocation);
        if (ready) {
            outcome.emplace(call_inline<C>(inputs, std::move(*ready)));
            settled = settle(*outcome);
        } else {
            settled = std::move(ready.error());
        }
    } catch (...) {
        settled = internal_error(C::name);
    }
    finish(invocation, C::name, CommandMode::inline_call, started, std::move(settled));
}

// The task owns the invocation: it reads the arguments, runs the handler and answers.
template <class C>
boost::asio::awaitable<void> run_task(Inputs<C> inputs, Invocation invocation, Started started) {
    std::optional<typename C::Outcome> outcome;
    Settled settled;
    try {
        auto ready = prepare<C>(inputs, invocation);
        if (ready) {
            // The handler's coroutine runs here; an exception inside it is rethrown at this
            // co_await and caught below.
            outcome.emplace(co_await start_handler<C>(inputs, std::move(*ready)));
            settled = settle(*outcome);
        } else {
            settled = std::move(ready.error());
        }
    } catch (...) {
        settled = internal_error(C::name);
    }
    finish(invocation, C::name, CommandMode::task, started, std::move(settled));
}

template <class C>
void dispatch_one(App& app, Invocation invocation, Started started) {
    Inputs<C> inputs{app.handlers().get<C>(), app.state(), app.handle()};
    if constexpr (C::mode == CommandMode::inline_call) {
        run_inline<C>(std::move(inputs), std::move(invocation), started);
    } else {
        // The coroutine takes the inputs and the invocation by value because it outlives this
        // call; detached leaves no completion to handle, since run_task catches every exception
        // and replies itself.
        boost::asio::co_spawn(app.executor(), run_task<C>(std::move(inputs), std::move(invocation), started),
                              boost::asio::detached);
    }
}

struct Route {
    std::string_view name;
    // dispatch is the dispatch_one instance for the route's command type.
    void (*dispatch)(App&, Invocation, Started);
};

template <class... Commands>
constexpr std::array<Route, sizeof...(Commands)> routes_of(CommandList<Commands...>) {
    // One route for each command type, in AllCommands order; the lookup takes the first name that
    // matches.
    return {Route{Commands::name, &dispatch_one<Commands>}...};
}

constexpr auto routes = routes_of(AllCommands());

}  // namespace

App::App(CommandHandlers handlers, boost::asio::any_io_executor executor)
    : handlers_(std::move(handlers)), executor_(std::move(executor)) {}

// Only the first state is kept; a later call leaves it in place and returns false.
bool App::manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    if (state_) return false;
    state_ = std::move(state);
    return true;
}

std::shared_ptr<AppState> App::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Unlike the state, the handle can be replaced at any time; commands dispatched earlier keep the
// one they copied.
void App::set_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(mutex_);
    handle_ = std::move(handle);
}

std::shared_ptr<AppHandle> App::handle() const {
    std::lock_guard lock(mutex_);
    return handle_;
}

// The invocation is moved out only on a match, so on false the caller still holds it and can
// answer.
bool dispatch_command(App& app, Invocation& invocation) {
    const Started started = std::chrono::steady_clock::now();
    for (const Route& route : routes) {
        if (route.name != invocation.command) continue;
        route.dispatch(app, std::move(invocation), started);
        return true;
    }
    return false;
}

void invoke_command(App& app, Invocation invocation) {
    if (dispatch_command(app, invocation)) return;
    // The unknown name is escaped and shortened by shown_name before it reaches the log and the
    // answer.
    const std::string name = shown_name(invocation.command);
    core::log_debug(command_log_target, "command not found", {{"command", name}});
    invocation.reply(std::unexpected(command_text(name, " not found")));
}

InvocationAnswer call_command(App& app, std::string command, std::string json_payload) {
    // The promise is shared with the reply callback, which may run on another thread while this
    // frame waits; get() blocks the caller until the handler answers.
    auto answer = std::make_shared<std::promise<InvocationAnswer>>();
    auto future = answer->get_future();
    Invocation invocation{std::move(command), std::move(json_payload),
                          [answer](InvocationAnswer given) { answer->set_value(std::move(given)); }};
    invoke_command(app, std::move(invocation));
    return future.get();
}

}  // namespace ombrelin::app
