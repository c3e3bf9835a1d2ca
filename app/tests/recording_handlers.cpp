/*
 * Builds a handler table in which every command only records that it was called and then answers
 * without doing any work. Each handler renders its arguments to a short text, stores the command
 * name, that text and the calling thread in a shared Recorder, and then returns either a failure
 * set earlier for that command or a default-constructed result. Handlers for inline commands
 * return the outcome directly, and the others wrap it in a coroutine that completes at once. The
 * Recorder guards its call list and failure map with one mutex, so handlers may run on any thread
 * while a test reads the calls.
 */
#include "recording_handlers.hpp"

#include "app_bridge/record_writers.hpp"
#include "app_bridge/result_writers.hpp"

#include <mail_core/json_writer.hpp>

#include <boost/asio/awaitable.hpp>

#include <type_traits>
#include <utility>

namespace ombrelin::app::testing {

namespace {

// Values without an overload below are rendered as the JSON text the bridge would send.
template <class T>
std::string render(const T& value) {
    return core::write_json(value);
}
std::string render(std::uint64_t value) { return std::to_string(value); }
// Input records are shown by one identifying member only, which keeps recorded argument texts
// short.
std::string render(const NewAccount& input) { return "NewAccount(" + input.email + ")"; }
std::string render(const DraftDto& draft) { return "DraftDto(" + draft.subject + ")"; }
std::string render(const EventInput& input) { return "EventInput(" + input.subject + ")"; }
// An empty optional renders as none, and a set one renders through whichever overload fits its
// value.
template <class T>
std::string render(const std::optional<T>& value) {
    return value ? render(*value) : std::string("none");
}

// Joins the rendered arguments with a comma and a space; the separator depends on whether the text
// is still empty, not on the argument's position.
template <class... Args>
std::string render_all(const Args&... arguments) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + render(arguments)), ...);
    return text;
}

// The call is recorded before the failure check, so a command set to fail still shows up in the
// call list.
template <class C, class... Args>
typename C::Outcome answer(Recorder& recorder, const Args&... arguments) {
    recorder.record(C::name, render_all(arguments...));
    if (auto failure = recorder.failure_for(C::name)) return std::unexpected(std::move(*failure));
    if constexpr (std::is_void_v<typename C::result_type>) {
        return {};
    } else {
        return typename C::result_type{};
    }
}

// Completes without suspending, so an awaiting caller gets the outcome at once.
template <class Outcome>
boost::asio::awaitable<Outcome> ready(Outcome outcome) {
    co_return outcome;
}

// Picks one of four handler signatures from the command's mode and what it receives; every lambda
// holds the shared recorder, which keeps the recorder alive as long as the handler.
template <class C>
typename C::Handler recording_handler(std::shared_ptr<Recorder> recorder) {
    if constexpr (C::mode == CommandMode::inline_call && C::receives == Receives::arguments_only) {
        return [recorder](auto... arguments) { return answer<C>(*recorder, arguments...); };
    } else if constexpr (C::mode == CommandMode::inline_call) {
        return [recorder](AppState&, auto... arguments) { return answer<C>(*recorder, arguments...); };
    } else if constexpr (C::receives == Receives::state) {
        return [recorder](std::shared_ptr<AppState>, auto... arguments) {
            return ready(answer<C>(*recorder, arguments...));
        };
    } else {
        return [recorder](std::shared_ptr<AppHandle>, std::shared_ptr<AppState>, auto... arguments) {
            return ready(answer<C>(*recorder, arguments...));
        };
    }
}

// Installs one recording handler for each command in the list through a fold over the parameter
// pack.
template <class... Commands>
CommandHandlers all_recording(const std::shared_ptr<Recorder>& recorder, CommandList<Commands...>) {
    CommandHandlers handlers;
    (handlers.set<Commands>(recording_handler<Commands>(recorder)), ...);
    return handlers;
}

}  // namespace

// The calling thread's id is kept so tests can check which thread ran a command.
void Recorder::record(std::string_view command, std::string arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back(RecordedCall{std::string(command), std::move(arguments), std::this_thread::get_id()});
}

// Returns a copy taken under the lock, so later calls do not change what the caller holds.
std::vector<RecordedCall> Recorder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Clears only the recorded calls; failures set with fail stay in place.
void Recorder::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Setting a failure again for the same command replaces the earlier text.
void Recorder::fail(std::string_view command, std::string text) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign(std::string(command), std::move(text));
}

// The text is returned by copy and left in the map, so every later call to that command fails as
// well.
std::optional<std::string> Recorder::failure_for(std::string_view command) const {
    std::lock_guard lock(mutex_);
    const auto found = failures_.find(command);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

// Covers every command in AllCommands, so the table has a recording handler for each of them.
CommandHandlers recording_handlers(std::shared_ptr<Recorder> recorder) { return all_recording(recorder, AllCommands()); }

}  // namespace ombrelin::app::testing
