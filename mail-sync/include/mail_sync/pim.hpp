#pragma once
// Calendars, events and contacts of Google and Microsoft accounts in the local cache: the
// provider client of an account, the report of every provider outcome (with the access block),
// the fetch of one calendar's events over a window, and the refresh of a whole account, which
// the account run starts at most every ten minutes.
//
// The engine's three bookkeeping fields (blocked accounts, last refresh, fetched range) are each
// read or changed in one call, never two at once and never across a wait; the store lock is
// taken inside each store step only.

#include "mail_sync/engine.hpp"

#include <mail_core/contact.hpp>
#include <mail_core/error.hpp>
#include <mail_core/uuid.hpp>
#include <mail_pim/client.hpp>
#include <mail_pim/records.hpp>
#include <mail_store/accounts.hpp>
#include <mail_store/pim.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

namespace ombrelin::sync {

inline constexpr std::string_view pim_log_target = "mail_sync::pim";

// The cache's window around the engine's UTC "now": 60 days back, 400 days ahead.
inline constexpr std::int64_t pim_window_back_seconds = 5'184'000;
inline constexpr std::int64_t pim_window_ahead_seconds = 34'560'000;
// The account run refreshes an account at most this often, counted from the end of the last attempt.
inline constexpr std::chrono::seconds pim_refresh_interval{600};

PimRange pim_window(const SyncEngine& engine);

// The account's provider client: refused for accounts without calendars ("Kalender und Kontakte
// gibt es für <label> noch nicht"), else with a token for calendars and contacts (Graph's for
// Microsoft, the mail token for Google) and the engine's provider settings.
boost::asio::awaitable<std::expected<pim::PimClient, core::CoreError>> pim_provider_check(
    std::shared_ptr<SyncEngine> engine, store::Account account);

namespace detail {
void report_pim_success(SyncEngine& engine, const core::AccountId& account);
void report_pim_failure(SyncEngine& engine, const core::AccountId& account, const core::CoreError& error);
}  // namespace detail

// Every outcome of a provider operation passes here before it goes back to its caller, which
// gets it unchanged. A success lifts the account's block. A failure is logged as a warning and
// sent as pim_failed; one of the Auth kind (the provider refused access) blocks the account's
// automatic refreshes until the next success.
template <class T>
std::expected<T, core::CoreError> report_pim_error(SyncEngine& engine, const core::AccountId& account,
                                                   std::expected<T, core::CoreError> result) {
    if (result) {
        detail::report_pim_success(engine, account);
    } else {
        detail::report_pim_failure(engine, account, result.error());
    }
    return result;
}

bool is_pim_blocked(const SyncEngine& engine, const core::AccountId& account);

// Replaces the calendar's cached events that overlap [from, to) (in whole seconds) with the
// provider's events of that range, series masters left out, in one transaction. Any failure
// leaves the cache as it was. Nothing is logged or reported here.
boost::asio::awaitable<std::expected<void, core::CoreError>> fetch_event_range(std::shared_ptr<SyncEngine> engine,
                                                                               pim::PimClient client,
                                                                               store::Calendar calendar,
                                                                               core::UtcTime from, core::UtcTime to);

// The calendar fetched again over the range last fetched for its account, or the window when
// there is none: after a change that moves several occurrences at once.
boost::asio::awaitable<std::expected<void, core::CoreError>> reload_calendar_window(std::shared_ptr<SyncEngine> engine,
                                                                                    pim::PimClient client,
                                                                                    store::Calendar calendar);

// The account's calendars, their events in the window and all its contacts replace the cached
// ones; pim_changed after a whole success. Every attempt that found the account is stamped and
// reported; one that did not returns that failure alone.
boost::asio::awaitable<std::expected<void, core::CoreError>> refresh_pim(std::shared_ptr<SyncEngine> engine,
                                                                         core::AccountId account);

// The calendar step of the account run: a refresh of a Google or Microsoft OAuth account that is
// not blocked and whose last attempt ended 600 seconds ago or more; a failure only adds an info
// line.
boost::asio::awaitable<void> refresh_pim_if_due(std::shared_ptr<SyncEngine> engine, store::Account account);

// The rows the store keeps, in the provider's order: calendars visible until the user hides
// them, contacts named by their display name.
std::vector<store::Calendar> calendar_rows(const std::vector<pim::RemoteCalendar>& calendars,
                                           const core::AccountId& account);
std::vector<store::Contact> contact_rows(std::vector<pim::RemoteContact> contacts, const core::AccountId& account);
store::Contact into_contact(pim::RemoteContact contact, const core::AccountId& account);

}  // namespace ombrelin::sync
