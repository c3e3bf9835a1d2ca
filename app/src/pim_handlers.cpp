/*
 * Implements the calendar and contact commands the page can call, and register_pim_handlers ties
 * each one to its command type. The synchronous handlers read or update the shared store reached
 * through the engine. The coroutine handlers await the matching sync operation, and hold AppState
 * through a shared_ptr so it outlives each suspension. Every outcome passes through as_answer, so
 * the page gets either the value or the CoreError's display text.
 */
#include "app/pim_handlers.hpp"

#include <mail_core/error.hpp>
#include <mail_store/access.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/pim.hpp>
#include <mail_sync/pim_commands.hpp>

#include <type_traits>
#include <utility>

namespace ombrelin::app {

namespace asio = boost::asio;

namespace {

// The page gets the value, or the failure's display text.
template <class T>
std::expected<T, std::string> as_answer(std::expected<T, core::CoreError> outcome) {
    if (!outcome) return std::unexpected(core::fmt_core_error(outcome.error()));
    // A void outcome becomes an empty success, so the same helper serves commands that return
    // nothing.
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*outcome);
    }
}

// Every handler reaches the store through state.engine, so the engine must be set before any
// command runs.
const store::SharedStore& store_of(const AppState& state) { return state.engine->store(); }

// Yields one status per account, in input order, each with its blocked flag taken from the engine.
std::vector<PimAccountStatus> statuses(const sync::SyncEngine& engine, const std::vector<store::Account>& accounts) {
    std::vector<PimAccountStatus> list;
    list.reserve(accounts.size());
    for (const store::Account& account : accounts) {
        list.push_back(PimAccountStatus{account.id, sync::is_pim_blocked(engine, account.id)});
    }
    return list;
}

}  // namespace

command::Calendars::Outcome calendars(AppState& state) {
    return as_answer(store::cache_list_calendars(store_of(state)));
}

command::SetCalendarHidden::Outcome set_calendar_hidden(AppState& state, std::int64_t id, bool hidden) {
    return as_answer(store::with_cache_update_calendar_hidden(store_of(state), id, hidden));
}

// The blocked set is read once the store lock is released, one account at a time.
command::PimAccounts::Outcome pim_accounts(AppState& state) {
    auto accounts = sync::calendar_capable_accounts(store_of(state));
    // The error is formatted here because a successful list is turned into statuses rather than
    // returned as it is.
    if (!accounts) return std::unexpected(core::fmt_core_error(accounts.error()));
    return statuses(*state.engine, *accounts);
}

command::AddressBook::Outcome address_book(AppState& state, std::optional<core::AccountId> account, std::string query) {
    return as_answer(store::cache_search_pim_contacts(store_of(state), account, query));
}

// The shared_ptr parameter keeps the state alive while the coroutine is suspended in co_await.
asio::awaitable<command::Events::Outcome> events(std::shared_ptr<AppState> state, core::UtcTime start,
                                                 core::UtcTime end) {
    co_return as_answer(co_await sync::events_for_range(state->engine, start, end));
}

asio::awaitable<command::SyncPim::Outcome> sync_pim(std::shared_ptr<AppState> state,
                                                    std::optional<core::AccountId> account) {
    co_return as_answer(co_await sync::sync_pim(state->engine, std::move(account)));
}

asio::awaitable<command::CreateEvent::Outcome> create_event(std::shared_ptr<AppState> state, EventInput input) {
    co_return as_answer(co_await sync::create_event(state->engine, std::move(input)));
}

asio::awaitable<command::UpdateEvent::Outcome> update_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                            EventInput input, EditScope scope) {
    // scope is passed on as given, to decide how far the edit reaches within the event.
    co_return as_answer(co_await sync::update_event(state->engine, id, std::move(input), scope));
}

asio::awaitable<command::DeleteEvent::Outcome> delete_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                            EditScope scope) {
    co_return as_answer(co_await sync::delete_event(state->engine, id, scope));
}

asio::awaitable<command::RespondEvent::Outcome> respond_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                              core::ResponseStatus response,
                                                              std::optional<std::string> comment, EditScope scope) {
    co_return as_answer(co_await sync::respond_event(state->engine, id, response, std::move(comment), scope));
}

asio::awaitable<command::CreateContact::Outcome> create_contact(std::shared_ptr<AppState> state,
                                                                core::AccountId account, core::ContactFields fields) {
    co_return as_answer(co_await sync::create_contact(state->engine, account, std::move(fields)));
}

asio::awaitable<command::UpdateContact::Outcome> update_contact(std::shared_ptr<AppState> state, std::int64_t id,
                                                                core::ContactFields fields) {
    co_return as_answer(co_await sync::update_contact(state->engine, id, std::move(fields)));
}

asio::awaitable<command::DeleteContact::Outcome> delete_contact(std::shared_ptr<AppState> state, std::int64_t id) {
    co_return as_answer(co_await sync::delete_contact(state->engine, id));
}

// The command type given to set fixes which function answers it; a command missing here has no
// handler in this set.
void register_pim_handlers(CommandHandlers& handlers) {
    handlers.set<command::Calendars>(calendars);
    handlers.set<command::SetCalendarHidden>(set_calendar_hidden);
    handlers.set<command::PimAccounts>(pim_accounts);
    handlers.set<command::AddressBook>(address_book);
    handlers.set<command::Events>(events);
    handlers.set<command::SyncPim>(sync_pim);
    handlers.set<command::CreateEvent>(create_event);
    handlers.set<command::UpdateEvent>(update_event);
    handlers.set<command::DeleteEvent>(delete_event);
    handlers.set<command::RespondEvent>(respond_event);
    handlers.set<command::CreateContact>(create_contact);
    handlers.set<command::UpdateContact>(update_contact);
    handlers.set<command::DeleteContact>(delete_contact);
}

}  // namespace ombrelin::app
