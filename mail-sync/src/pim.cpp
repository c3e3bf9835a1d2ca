/*
 * Refreshes an account's calendars, events and contacts from its provider into the cache, and
 * keeps per-account refresh state on the engine. refresh_pim_if_due checks capability, the block
 * flag and the interval, then refresh_pim runs the steps in refresh_account, stamps the attempt
 * time and reports the result. Every provider call goes through a client built by
 * pim_provider_check. Event fetches replace one calendar's cached rows inside a time window. An
 * authentication failure blocks scheduled refreshes until a success clears the block.
 */
#include "mail_sync/pim.hpp"

#include "mail_sync/access_tokens.hpp"

#include <mail_core/log.hpp>
#include <mail_core/provider.hpp>
#include <mail_core/remote_event.hpp>
#include <mail_core/sync_event.hpp>
#include <mail_pim/operations.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;

// Splits a clock reading into whole seconds and a nanosecond remainder. Flooring keeps the
// remainder between 0 and 999999999 even before the epoch: 1.25 seconds before it gives seconds -2
// and nanoseconds 750000000.
core::UtcTime utc_time(Clock::Utc now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
    return core::UtcTime{seconds.time_since_epoch().count(), static_cast<std::uint32_t>(nanoseconds.count())};
}

std::expected<pim::PimClient, core::CoreError> new_client(core::Provider provider, std::string token,
                                                          const pim::PimSettings& settings) {
    // Microsoft accounts get a Graph client; every other provider gets a Google client.
    if (provider == core::Provider::microsoft) {
        auto graph = pim::new_graph_client(std::move(token), settings);
        if (!graph) return std::unexpected(std::move(graph.error()));
        return pim::PimClient(std::move(*graph));
    }
    auto google = pim::new_google_client(std::move(token), settings);
    if (!google) return std::unexpected(std::move(google.error()));
    return pim::PimClient(std::move(*google));
}

// The provider's events of the calendar as the cache stores them: series masters left out (their
// occurrences come one by one), local ids added.
std::vector<core::Event> event_rows(std::vector<core::RemoteEvent> events, const store::Calendar& calendar) {
    std::vector<core::Event> rows;
    rows.reserve(events.size());
    for (core::RemoteEvent& event : events) {
        if (event.kind == core::EventKind::series_master) continue;
        rows.push_back(core::into_event(std::move(event), calendar.id, calendar.account_id));
    }
    return rows;
}

core::SyncEvent pim_changed(const core::AccountId& account) {
    return core::SyncEvent(core::sync_event::PimChanged{account});
}

// Due without an earlier attempt, and 600 whole seconds after the last one ended; a stamp later
// than now counts as just now.
bool refresh_due(const SyncEngine& engine, const core::AccountId& account) {
    // refresh_pim stores this stamp after each attempt, whether it failed or not.
    const auto last = engine.pim_last_refresh(account);
    if (!last) return true;
    const Clock::Monotonic now = engine.clock().monotonic_now();
    if (*last >= now) return false;
    // The difference is floored to whole seconds before the comparison. With the last attempt at
    // 100.0 s, now at 699.9 s counts as 599 s and is not yet due; at 700.0 s it is due.
    return std::chrono::floor<std::chrono::seconds>(now - *last) >= pim_refresh_interval;
}

void log_refresh_failure(const core::AccountId& account, const core::CoreError& error) {
    core::log_info(pim_log_target, "calendar/contacts refresh failed: " + core::fmt_core_error(error),
                   {{"account", core::to_string(account)}});
}

// The steps of a refresh after the account was found; the first failure ends them.
asio::awaitable<Done> refresh_account(std::shared_ptr<SyncEngine> engine, store::Account account) {
    auto client = co_await pim_provider_check(engine, account);
    if (!client) co_return std::unexpected(std::move(client.error()));

    auto remote_calendars = co_await pim::list_remote_calendars(*client);
    if (!remote_calendars) co_return std::unexpected(std::move(remote_calendars.error()));
    // The event fetches below iterate the rows the cache returns, not the ones built by
    // calendar_rows, which set no local id.
    auto calendars =
        store::with_cache_sync_calendars(engine->store(), account, calendar_rows(*remote_calendars, account.id));
    if (!calendars) co_return std::unexpected(std::move(calendars.error()));

    // The window is taken once, so every calendar is fetched over the same range, and that range
    // is the one recorded.
    const PimRange window = pim_window(*engine);
    for (const store::Calendar& calendar : *calendars) {
        auto fetched = co_await fetch_event_range(engine, *client, calendar, window.from, window.to);
        if (!fetched) co_return fetched;
    }
    // This is recorded only after every calendar's fetch succeeded. reload_calendar_window reuses
    // the range, so a reload replaces the same window the refresh filled.
    engine->set_pim_fetched_range(account.id, window);

    auto contacts = co_await pim::list_remote_contacts(*client);
    if (!contacts) co_return std::unexpected(std::move(contacts.error()));
    const std::vector<store::Contact> rows = contact_rows(std::move(*contacts), account.id);
    auto stored = store::with_cache_replace_pim_contacts(engine->store(), account, rows);
    if (!stored) co_return stored;
    // PimChanged is emitted only when every step before it has succeeded.
    engine->emit_event(pim_changed(account.id));
    co_return Done();
}

}  // namespace

PimRange pim_window(const SyncEngine& engine) {
    const core::UtcTime now = utc_time(engine.clock().utc_now());
    // Both bounds keep now's nanoseconds; only the seconds shift, back by pim_window_back_seconds
    // and ahead by pim_window_ahead_seconds.
    return PimRange{core::UtcTime{now.seconds - pim_window_back_seconds, now.nanoseconds},
                    core::UtcTime{now.seconds + pim_window_ahead_seconds, now.nanoseconds}};
}

asio::awaitable<std::expected<pim::PimClient, core::CoreError>> pim_provider_check(std::shared_ptr<SyncEngine> engine,
                                                                                  store::Account account) {
    // When pim_access_refusal returns a refusal for this provider and auth, that refusal is
    // returned before any token is requested.
    if (auto refused = pim::pim_access_refusal(account.provider, account.auth)) co_return std::unexpected(std::move(*refused));
    // Microsoft accounts need a Graph token; other providers use the mail token.
    const TokenKind kind = account.provider == core::Provider::microsoft ? TokenKind::Graph : TokenKind::Mail;
    auto token = co_await access_token_for(engine, account, kind);
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return new_client(account.provider, std::move(*token), engine->options().pim);
}

namespace detail {

// A success clears the block, so scheduled refreshes resume for the account.
void report_pim_success(SyncEngine& engine, const core::AccountId& account) { engine.set_pim_blocked(account, false); }

void report_pim_failure(SyncEngine& engine, const core::AccountId& account, const core::CoreError& error) {
    const std::string text = core::fmt_core_error(error);
    core::log_warn(pim_log_target, "calendar/contacts: " + text, {{"account", core::to_string(account)}});
    // Only an authentication error blocks the account, and refresh_pim_if_due skips it until
    // report_pim_success clears the flag. Other errors are logged and emitted but leave scheduled
    // refreshes running.
    if (error.kind == core::CoreErrorKind::Auth) engine.set_pim_blocked(account, true);
    engine.emit_event(core::SyncEvent(core::sync_event::PimFailed{account, text}));
}

}  // namespace detail

bool is_pim_blocked(const SyncEngine& engine, const core::AccountId& account) { return engine.pim_blocked(account); }

asio::awaitable<Done> fetch_event_range(std::shared_ptr<SyncEngine> engine, pim::PimClient client,
                                        store::Calendar calendar, core::UtcTime from, core::UtcTime to) {
    // The events the provider returns between from and to replace the calendar's cached rows in
    // that same window. A fetch error returns before the cache is touched.
    auto events = co_await pim::list_remote_events(std::move(client), calendar.remote_id, from, to);
    if (!events) co_return std::unexpected(std::move(events.error()));
    const std::vector<core::Event> rows = event_rows(std::move(*events), calendar);
    co_return store::with_cache_replace_events_in_window(engine->store(), calendar, from, to, rows);
}

asio::awaitable<Done> reload_calendar_window(std::shared_ptr<SyncEngine> engine, pim::PimClient client,
                                             store::Calendar calendar) {
    // Uses the range the last full refresh recorded for the account, or the current window when
    // none was recorded.
    const PimRange range = engine->pim_fetched_range(calendar.account_id).value_or(pim_window(*engine));
    co_return co_await fetch_event_range(engine, std::move(client), std::move(calendar), range.from, range.to);
}

asio::awaitable<Done> refresh_pim(std::shared_ptr<SyncEngine> engine, core::AccountId account_id) {
    auto account = store::find_account(engine->store(), account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));
    Done result = co_await refresh_account(engine, std::move(*account));
    // The stamp is set whatever the result, so a failing account also waits the full interval
    // before it is retried. A missing account returns before the stamp is set or anything is
    // reported.
    engine->set_pim_last_refresh(account_id, engine->clock().monotonic_now());
    co_return report_pim_error(*engine, account_id, std::move(result));
}

asio::awaitable<void> refresh_pim_if_due(std::shared_ptr<SyncEngine> engine, store::Account account) {
    // The checks run in this order: capability, block flag, then the interval. Any one of them
    // ends the task without a refresh.
    if (!core::calendar_capable(account.provider, account.auth)) co_return;
    if (is_pim_blocked(*engine, account.id)) co_return;
    if (!refresh_due(*engine, account.id)) co_return;
    Done result = co_await refresh_pim(engine, account.id);
    // A failure is only logged here; the task returns nothing.
    if (!result) log_refresh_failure(account.id, result.error());
}

std::vector<store::Calendar> calendar_rows(const std::vector<pim::RemoteCalendar>& calendars,
                                           const core::AccountId& account) {
    std::vector<store::Calendar> rows;
    rows.reserve(calendars.size());
    for (const pim::RemoteCalendar& calendar : calendars) {
        // The local id stays unset; with_cache_sync_calendars returns the stored rows with their
        // ids.
        store::Calendar row;
        row.account_id = account;
        row.remote_id = calendar.remote_id;
        row.name = calendar.name;
        row.color = calendar.color;
        row.can_edit = calendar.can_edit;
        row.is_default = calendar.is_default;
        rows.push_back(std::move(row));
    }
    return rows;
}

store::Contact into_contact(pim::RemoteContact contact, const core::AccountId& account) {
    store::Contact row;
    row.account_id = account;
    row.remote_id = std::move(contact.remote_id);
    // The name is derived before the fields are moved into the row. Reversing these two lines
    // would read moved-from fields.
    row.name = core::contact_display_name(contact.fields);
    row.fields = std::move(contact.fields);
    return row;
}

std::vector<store::Contact> contact_rows(std::vector<pim::RemoteContact> contacts, const core::AccountId& account) {
    std::vector<store::Contact> rows;
    rows.reserve(contacts.size());
    for (pim::RemoteContact& contact : contacts) rows.push_back(into_contact(std::move(contact), account));
    return rows;
}

}  // namespace ombrelin::sync
