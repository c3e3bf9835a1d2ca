#pragma once
// The engine's side of the calendar and contact commands: each resolves its target in the store,
// goes to the provider, changes the cache only after the provider accepted, and closes with the
// account's pim_changed and the report of its outcome. A failure of the lookups ends a command
// at once, with nothing sent, announced or reported.
//
// Locks: the store lock, the blocked set's and the fetched ranges' are each held inside one call,
// never across a provider request and never two at once.

#include "mail_sync/engine.hpp"
#include "mail_sync/pim.hpp"

#include <mail_core/calendar.hpp>
#include <mail_core/contact.hpp>
#include <mail_core/date_time.hpp>
#include <mail_core/error.hpp>
#include <mail_core/event_input.hpp>
#include <mail_core/sync_event.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/access.hpp>
#include <mail_store/pim.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::sync {

template <class T>
using PimOutcome = std::expected<T, core::CoreError>;

// The accounts that have calendars and contacts (Gmail and Microsoft signed in through OAuth), in
// the store's account order.
store::Access<std::vector<store::Account>> calendar_capable_accounts(const store::SharedStore& store);

namespace detail {
core::SyncEvent pim_changed_event(const core::AccountId& account);
}  // namespace detail

// The close of every change: the account's pim_changed, then the report of the outcome (which
// announces pim_failed after it for a failure), so the two always come in that order. The
// outcome is handed back unchanged.
template <class T>
PimOutcome<T> finish_pim_change(SyncEngine& engine, const core::AccountId& account, PimOutcome<T> outcome) {
    engine.emit_event(detail::pim_changed_event(account));
    return report_pim_error(engine, account, std::move(outcome));
}

// Refreshes the account, or every calendar-capable account in store order, one after another and
// unthrottled, blocked ones too; a failure does not stop the others. The first failure is the
// outcome.
boost::asio::awaitable<PimOutcome<void>> sync_pim(std::shared_ptr<SyncEngine> engine,
                                                  std::optional<core::AccountId> account);

// The cached events of the range (14 hours wider on both sides, series masters left out), after
// each calendar-capable account whose fetched range does not cover the request and that is not
// blocked had its calendars fetched for exactly that range. A provider failure only costs
// freshness: one info line, and nothing remembered for that account. Only the store fails it.
boost::asio::awaitable<PimOutcome<std::vector<core::Event>>> events_for_range(std::shared_ptr<SyncEngine> engine,
                                                                              core::UtcTime start, core::UtcTime end);

// The stored event: for a single event the saved answer with its new row id; for a series the
// first occurrence cached after the calendar's window was fetched again (the answer with id 0
// when the window holds none).
boost::asio::awaitable<PimOutcome<core::Event>> create_event(std::shared_ptr<SyncEngine> engine,
                                                             core::EventInput input);

// The whole series, a single event turned into a series, or the one event read back and saved in
// place. The event never moves to another calendar.
boost::asio::awaitable<PimOutcome<void>> update_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                                      core::EventInput input, core::EditScope scope);

// The series (its rows of this calendar) or the one event.
boost::asio::awaitable<PimOutcome<void>> delete_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                                      core::EditScope scope);

// Answers the invitation, then brings the cache up to date: the one event read again (its row
// deleted when the provider no longer has it), or the calendar fetched again for a series.
boost::asio::awaitable<PimOutcome<void>> respond_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                                       core::ResponseStatus response,
                                                       std::optional<std::string> comment, core::EditScope scope);

// The contact stored as the provider answered, with its row id.
boost::asio::awaitable<PimOutcome<store::Contact>> create_contact(std::shared_ptr<SyncEngine> engine,
                                                                  core::AccountId account, core::ContactFields fields);
boost::asio::awaitable<PimOutcome<store::Contact>> update_contact(std::shared_ptr<SyncEngine> engine,
                                                                  std::int64_t contact_id, core::ContactFields fields);
// A contact the provider no longer has counts as deleted.
boost::asio::awaitable<PimOutcome<void>> delete_contact(std::shared_ptr<SyncEngine> engine, std::int64_t contact_id);

}  // namespace ombrelin::sync
