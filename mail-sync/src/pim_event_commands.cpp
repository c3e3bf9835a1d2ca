// Creating, changing, deleting and answering calendar events: the provider first, the cache after.
#include "mail_sync/pim_commands.hpp"

#include <mail_core/remote_event.hpp>
#include <mail_pim/operations.hpp>
#include <mail_store/compound_access.hpp>

#include <utility>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = PimOutcome<void>;

// The cached event a change is for, with its calendar and the calendar's account.
struct EventTarget {
    core::Event event;
    store::CalendarWithAccount place;
};

// Adds the event's calendar and that calendar's account. A calendar lookup failure is returned as
// it is.
store::Access<EventTarget> with_place(const store::SharedStore& store, core::Event event) {
    auto place = store::find_calendar(store, event.calendar_id);
    if (!place) return std::unexpected(std::move(place.error()));
    return EventTarget{std::move(event), std::move(*place)};
}

store::Access<EventTarget> find_event_target(const store::SharedStore& store, std::int64_t event_id) {
    auto event = store::with_cache_event_by_id(store, event_id);
    // Used by delete and respond. Update goes through find_update_target for its calendar check.
    if (!event) return std::unexpected(std::move(event.error()));
    return with_place(store, std::move(*event));
}

// An event stays in its calendar: another calendar is refused before the calendar is looked up.
store::Access<EventTarget> find_update_target(const store::SharedStore& store, std::int64_t event_id,
                                              const core::EventInput& input) {
    auto event = store::with_cache_event_by_id(store, event_id);
    if (!event) return std::unexpected(std::move(event.error()));
    // The input names the target calendar. Any calendar other than the event's current one is
    // refused as invalid input, so the update never reaches the provider.
    if (input.calendar_id != event->calendar_id) {
        return std::unexpected(
            core::CoreError::invalid_input("Termine lassen sich nicht in einen anderen Kalender verschieben."));
    }
    return with_place(store, std::move(*event));
}

// The provider's id of the series when the change is for the whole series of an event that
// belongs to one; otherwise the change is for the event alone.
std::optional<std::string> series_target(const core::Event& event, core::EditScope scope) {
    // With series scope but an event that has no series id, this is empty, and callers handle the
    // change as one for the event alone.
    if (scope == core::EditScope::series) return event.series_id;
    return std::nullopt;
}

// The provider's current version of the event, saved over its row (which keeps its id).
Done save_current(const store::SharedStore& store, const EventTarget& target, core::RemoteEvent current) {
    // The calendar and account ids come from the target's place, not from the provider's answer.
    auto saved =
        store::with_cache_save_event(store, std::move(current), target.place.calendar.id, target.place.account.id);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Done();
}

store::Access<std::vector<core::Event>> cached_in_window(const SyncEngine& engine, std::int64_t calendar_id) {
    // Reads this one calendar's cached events inside the current pim_window.
    const PimRange window = pim_window(engine);
    const std::vector<std::int64_t> calendars{calendar_id};
    return store::with_cache(engine.store(), [&](store::Connection& connection) {
        return store::events_in_range(connection, window.from, window.to, calendars);
    });
}

// A new series is answered with its first occurrence cached in the window; without one, with the
// provider's answer, which is no cache row.
PimOutcome<core::Event> first_occurrence(const SyncEngine& engine, const store::CalendarWithAccount& place,
                                         core::RemoteEvent created) {
    auto cached = cached_in_window(engine, place.calendar.id);
    if (!cached) return std::unexpected(std::move(cached.error()));
    for (core::Event& event : *cached) {
        // Returns the first cached occurrence, in events_in_range order, whose series id equals
        // the new master's provider id.
        if (event.series_id == created.remote_id) return std::move(event);
    }
    // Reached when no occurrence lies in the window, for instance a series whose first occurrence
    // is past the window's end.
    return core::into_event(std::move(created), place.calendar.id, place.account.id);
}

// A single event is stored as the provider answered, with its new row id.
PimOutcome<core::Event> store_created(const store::SharedStore& store, const store::CalendarWithAccount& place,
                                      core::RemoteEvent created) {
    core::Event event = core::into_event(std::move(created), place.calendar.id, place.account.id);
    auto id = store::with_cache(
        store, [&](store::Connection& connection) { return store::save_event(connection, place.calendar.id, event); });
    if (!id) return std::unexpected(std::move(id.error()));
    event.id = *id;
    return event;
}

asio::awaitable<PimOutcome<core::Event>> create_at_provider(std::shared_ptr<SyncEngine> engine,
                                                            store::CalendarWithAccount place, core::EventInput input) {
    auto client = co_await pim_provider_check(engine, place.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    // Read before input is moved into the provider call below.
    const bool recurring = input.recurrence.has_value();
    // The client is passed as an lvalue, not moved, because the series branch reuses it for the
    // reload.
    auto created = co_await pim::create_remote_event(*client, place.calendar.remote_id, std::move(input));
    if (!created) co_return std::unexpected(std::move(created.error()));
    // The cache takes a series as the provider expands it, never from the answer.
    if (recurring || created->kind == core::EventKind::series_master) {
        Done reloaded = co_await reload_calendar_window(engine, std::move(*client), place.calendar);
        if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
        // The reload has finished by this point, so first_occurrence can find the new series' rows
        // in the cache.
        co_return first_occurrence(*engine, place, std::move(*created));
    }
    co_return store_created(engine->store(), place, std::move(*created));
}

asio::awaitable<Done> read_back(std::shared_ptr<SyncEngine> engine, pim::PimClient client, EventTarget target) {
    // The cache row is rewritten from what the provider holds now, not from the input that was
    // sent.
    auto current =
        co_await pim::get_remote_event(std::move(client), target.place.calendar.remote_id, target.event.remote_id);
    if (!current) co_return std::unexpected(std::move(current.error()));
    co_return save_current(engine->store(), target, std::move(*current));
}

asio::awaitable<Done> update_at_provider(std::shared_ptr<SyncEngine> engine, EventTarget target, core::EventInput input,
                                         core::EditScope scope) {
    auto client = co_await pim_provider_check(engine, target.place.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    const store::Calendar& calendar = target.place.calendar;
    // The whole series through its master: its rows go, and the window brings the new occurrences.
    if (auto series = series_target(target.event, scope)) {
        Done changed = co_await pim::update_remote_series(*client, calendar.remote_id, *series, std::move(input));
        if (!changed) co_return changed;
        // The series' cached rows are deleted before the reload, so only occurrences the reload
        // stores remain afterwards.
        Done dropped = store::with_cache_delete_event_series(engine->store(), calendar.id, *series);
        if (!dropped) co_return dropped;
        co_return co_await reload_calendar_window(engine, std::move(*client), calendar);
    }
    // A single event that gets a rule becomes the master of a new series, whatever the scope.
    if (target.event.kind == core::EventKind::single && input.recurrence) {
        Done changed =
            co_await pim::update_remote_series(*client, calendar.remote_id, target.event.remote_id, std::move(input));
        if (!changed) co_return changed;
        // The event's remote id was sent as the series id. Its old single row is deleted by cache
        // id, and the reload stores the resulting occurrences.
        Done dropped = store::with_cache_delete_event_by_id(engine->store(), target.event.id);
        if (!dropped) co_return dropped;
        co_return co_await reload_calendar_window(engine, std::move(*client), calendar);
    }
    // The event alone: the operation leaves the input's rule out, so a rule the event has stays.
    Done changed =
        co_await pim::update_remote_event(*client, calendar.remote_id, target.event.remote_id, std::move(input));
    if (!changed) co_return changed;
    // The provider already holds the change when read_back runs. An error from read_back is still
    // what the command returns.
    co_return co_await read_back(engine, std::move(*client), std::move(target));
}

asio::awaitable<Done> delete_at_provider(std::shared_ptr<SyncEngine> engine, EventTarget target,
                                         core::EditScope scope) {
    auto client = co_await pim_provider_check(engine, target.place.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    const store::Calendar& calendar = target.place.calendar;
    if (auto series = series_target(target.event, scope)) {
        // Deletes by series id at the provider, then every cached row of that series in this
        // calendar.
        Done deleted = co_await pim::delete_remote_event(std::move(*client), calendar.remote_id, *series);
        // Any provider failure, NotFound included, returns before the cache is changed.
        if (!deleted) co_return deleted;
        co_return store::with_cache_delete_event_series(engine->store(), calendar.id, *series);
    }
    Done deleted = co_await pim::delete_remote_event(std::move(*client), calendar.remote_id, target.event.remote_id);
    if (!deleted) co_return deleted;
    co_return store::with_cache_delete_event_by_id(engine->store(), target.event.id);
}

// After an answer to one event: the provider's current version of it, or its row deleted when
// the provider no longer has it.
asio::awaitable<Done> refresh_answered(std::shared_ptr<SyncEngine> engine, pim::PimClient client, EventTarget target) {
    auto current =
        co_await pim::get_remote_event(std::move(client), target.place.calendar.remote_id, target.event.remote_id);
    if (current) co_return save_current(engine->store(), target, std::move(*current));
    // Any error other than NotFound is returned, and the row is kept.
    if (current.error().kind != core::CoreErrorKind::NotFound) co_return std::unexpected(std::move(current.error()));
    co_return store::with_cache_delete_event_by_id(engine->store(), target.event.id);
}

asio::awaitable<Done> respond_at_provider(std::shared_ptr<SyncEngine> engine, EventTarget target,
                                          core::ResponseStatus response, std::optional<std::string> comment,
                                          core::EditScope scope) {
    auto client = co_await pim_provider_check(engine, target.place.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    const store::Calendar& calendar = target.place.calendar;
    const std::optional<std::string> series = series_target(target.event, scope);
    // The series master is answered when the scope is series and the event has a series id;
    // otherwise the event itself is answered.
    const std::string& answered = series ? *series : target.event.remote_id;
    Done sent = co_await pim::respond_remote_event(*client, calendar.remote_id, answered, response, std::move(comment));
    if (!sent) co_return sent;
    // An answer to a series refetches the whole window, so every cached occurrence is replaced. An
    // answer to a single event refreshes only that event.
    if (series) co_return co_await reload_calendar_window(engine, std::move(*client), calendar);
    co_return co_await refresh_answered(engine, std::move(*client), std::move(target));
}

}  // namespace

asio::awaitable<PimOutcome<core::Event>> create_event(std::shared_ptr<SyncEngine> engine, core::EventInput input) {
    // The calendar comes from the input. An unknown calendar fails before the provider is
    // contacted.
    auto place = store::find_calendar(engine->store(), input.calendar_id);
    if (!place) co_return std::unexpected(std::move(place.error()));
    // The account id is copied before place is moved, because finish_pim_change needs it
    // afterwards.
    const core::AccountId account = place->account.id;
    PimOutcome<core::Event> outcome = co_await create_at_provider(engine, std::move(*place), std::move(input));
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

asio::awaitable<PimOutcome<void>> update_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                               core::EventInput input, core::EditScope scope) {
    auto target = find_update_target(engine->store(), event_id, input);
    if (!target) co_return std::unexpected(std::move(target.error()));
    const core::AccountId account = target->place.account.id;
    Done outcome = co_await update_at_provider(engine, std::move(*target), std::move(input), scope);
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

asio::awaitable<PimOutcome<void>> delete_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                               core::EditScope scope) {
    auto target = find_event_target(engine->store(), event_id);
    if (!target) co_return std::unexpected(std::move(target.error()));
    const core::AccountId account = target->place.account.id;
    Done outcome = co_await delete_at_provider(engine, std::move(*target), scope);
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

asio::awaitable<PimOutcome<void>> respond_event(std::shared_ptr<SyncEngine> engine, std::int64_t event_id,
                                                core::ResponseStatus response, std::optional<std::string> comment,
                                                core::EditScope scope) {
    auto target = find_event_target(engine->store(), event_id);
    if (!target) co_return std::unexpected(std::move(target.error()));
    const core::AccountId account = target->place.account.id;
    Done outcome = co_await respond_at_provider(engine, std::move(*target), response, std::move(comment), scope);
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

}  // namespace ombrelin::sync
