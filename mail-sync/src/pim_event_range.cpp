// The events of a calendar view: the cache, after the accounts whose fetched range does not cover
// the view had it fetched.
#include "mail_sync/pim_commands.hpp"

#include <mail_core/log.hpp>
#include <mail_pim/client.hpp>

#include <algorithm>
#include <utility>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

// Both bounds inclusive, compared to the nanosecond.
bool covers(const std::optional<PimRange>& fetched, const core::UtcTime& start, const core::UtcTime& end) {
    return fetched && fetched->from <= start && end <= fetched->to;
}

PimRange range_of(const core::UtcTime& from, const core::UtcTime& to) { return PimRange{from, to}; }

// A fetched range joins the remembered one when the two overlap or touch; a range apart from it
// is not remembered, so that the remembered range never claims a gap it has not seen.
PimRange widened(const std::optional<PimRange>& remembered, const PimRange& fetched) {
    if (!remembered) return fetched;
    if (fetched.from > remembered->to || fetched.to < remembered->from) return *remembered;
    return PimRange{std::min(remembered->from, fetched.from), std::max(remembered->to, fetched.to)};
}

// Against the entry as it is now: a refresh may have replaced it while the calendars were fetched.
void remember_fetched(SyncEngine& engine, const core::AccountId& account, const PimRange& fetched) {
    engine.change_pim_fetched_range(
        account, [&](const std::optional<PimRange>& remembered) { return widened(remembered, fetched); });
}

void log_fetch_failure(const core::AccountId& account, const core::CoreError& error) {
    core::log_info(pim_log_target, "event range fetch failed, using cache: " + core::fmt_core_error(error),
                   {{"account", core::to_string(account)}});
}

// Every stored calendar of the account, hidden ones too, for exactly the range, one after
// another; the first failure ends it, the calendars fetched before it keep their new rows.
asio::awaitable<PimOutcome<void>> fetch_account_range(std::shared_ptr<SyncEngine> engine, store::Account account,
                                                      core::UtcTime start, core::UtcTime end) {
    auto client = co_await pim_provider_check(engine, account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    auto calendars = store::with_cache_list_calendars(engine->store(), account.id);
    if (!calendars) co_return std::unexpected(std::move(calendars.error()));
    for (store::Calendar& calendar : *calendars) {
        PimOutcome<void> fetched = co_await fetch_event_range(engine, *client, std::move(calendar), start, end);
        if (!fetched) co_return fetched;
    }
    co_return PimOutcome<void>();
}

}  // namespace

asio::awaitable<PimOutcome<std::vector<core::Event>>> events_for_range(std::shared_ptr<SyncEngine> engine,
                                                                       core::UtcTime start, core::UtcTime end) {
    auto accounts = calendar_capable_accounts(engine->store());
    if (!accounts) co_return std::unexpected(std::move(accounts.error()));
    // One account at a time, so that at most one provider request is outstanding.
    for (store::Account& account : *accounts) {
        if (covers(engine->pim_fetched_range(account.id), start, end)) continue;
        if (is_pim_blocked(*engine, account.id)) continue;
        const core::AccountId id = account.id;
        PimOutcome<void> fetched = co_await fetch_account_range(engine, std::move(account), start, end);
        if (fetched) {
            remember_fetched(*engine, id, range_of(start, end));
        } else {
            log_fetch_failure(id, fetched.error());
        }
    }
    auto events = store::with_cache_events_in_range(engine->store(), start, end);
    if (!events) co_return std::unexpected(std::move(events.error()));
    // A series shows through its occurrences.
    std::erase_if(*events, [](const core::Event& event) { return event.kind == core::EventKind::series_master; });
    co_return std::move(*events);
}

}  // namespace ombrelin::sync
