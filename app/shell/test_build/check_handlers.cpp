/*
 * Fills the test build's command table with three fixed handlers: a constant tag list, an echo of
 * the attachment filename, and a burst of change events on the sync engine's broadcast. None of
 * them touches mail storage or the network, so the end-to-end tests see known answers and a known
 * event count.
 */
#include "check_handlers.hpp"

#include <mail_sync/engine.hpp>

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

constexpr int burst_size = 50;

std::expected<std::vector<store::Tag>, std::string> fixed_tags(AppState&) {
    return std::vector<store::Tag>{
        store::Tag{1, "Rechnung", "#c4511f", "$label1", 3, 1},
        store::Tag{2, "Familie „Müller“", "#2f7d4f", "$label2", 0, 0},
    };
}

std::expected<std::string, std::string> answered(std::string text) { return text; }
std::expected<void, std::string> done() { return {}; }

// Without an account, the event carries a default-constructed AccountId.
core::SyncEvent folder_changed(const std::optional<core::AccountId>& account, int folder) {
    return core::sync_event::MessagesChanged{account.value_or(core::AccountId{}), folder};
}

// Ignores the handle, the state and both numeric arguments, and answers with the filename
// unchanged.
boost::asio::awaitable<std::expected<std::string, std::string>> echo_filename(std::shared_ptr<AppHandle>,
                                                                              std::shared_ptr<AppState>, std::int64_t,
                                                                              std::uint64_t, std::string filename) {
    co_return answered(std::move(filename));
}

boost::asio::awaitable<std::expected<void, std::string>> emit_burst(std::shared_ptr<AppState> state,
                                                                   std::optional<core::AccountId> account) {
    // Emits exactly burst_size events, one per folder from 1 to 50, all before the command
    // answers.
    for (int folder = 1; folder <= burst_size; ++folder) state->engine->emit_event(folder_changed(account, folder));
    co_return done();
}

}  // namespace

CommandHandlers check_command_handlers() {
    CommandHandlers handlers;
    handlers.set<command::Tags>(fixed_tags);
    handlers.set<command::SaveAttachment>(echo_filename);
    handlers.set<command::SyncPim>(emit_burst);
    return handlers;
}

}  // namespace ombrelin::app
