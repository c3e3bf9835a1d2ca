#pragma once
// The engine with its calendar and contact providers pointed at the loopback fakes of Graph and
// Google (TLS with the test CA), the fake token endpoint, a manual clock whose UTC "now" is
// 2026-03-06T08:00:00Z (so the window runs from 2026-01-05T08:00:00Z to 2027-04-10T08:00:00Z),
// and a capture of the log. The provider helpers speak each fake's JSON, so that one test body
// serves both providers.

#include "sync_fixture.hpp"

#include <mail_core/log.hpp>
#include <mail_pim/operations.hpp>
#include <mail_sync/clock.hpp>
#include <mail_sync/pim.hpp>

#include <ombrelin_testing/fake_web_apis.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::sync::test {

// Seconds since the epoch of an RFC 3339 text.
std::int64_t at(std::string_view rfc3339);
core::UtcTime instant(std::string_view rfc3339);

class PimTest : public SyncTest {
protected:
    PimTest();

    // A signed-in account of the provider (microsoft or gmail) with its calendar token cached
    // ("graph-token" or "google-token"), unless told to leave the cache empty.
    store::Account pim_account(core::Provider provider, bool cache_token = true);

    // Provider JSON, in each fake's own form.
    static std::string calendar_item(core::Provider provider, const std::string& id, const std::string& name);
    static std::string event_item(core::Provider provider, const std::string& id, std::int64_t start, std::int64_t end,
                                  const std::string& subject = "");
    static std::string series_master_item(core::Provider provider, const std::string& id, std::int64_t start,
                                          std::int64_t end);
    static std::string contact_item(core::Provider provider, const std::string& id, const std::string& given,
                                    const std::string& surname);

    // The listings as the account's provider pages them (two items a page, so paging is in play).
    void list_calendars(core::Provider provider, const std::vector<std::string>& items);
    void list_events(core::Provider provider, const std::string& calendar_id, const PimRange& range,
                     const std::vector<std::string>& items);
    void list_contacts(core::Provider provider, const std::vector<std::string>& items);
    // Raw targets of the first page of each listing.
    std::string calendars_target(core::Provider provider) const;
    std::string events_target(core::Provider provider, const std::string& calendar_id, const PimRange& range) const;
    std::string contacts_target(core::Provider provider) const;
    testing::FakeWebApi& fake(core::Provider provider);

    // Store rows, read and written through the store's own steps.
    std::vector<store::Calendar> stored_calendars(const store::Account& account);
    store::Calendar add_calendar(const store::Account& account, const std::string& remote_id, const std::string& name);
    void add_event(const store::Calendar& calendar, const std::string& remote_id, std::int64_t start, std::int64_t end,
                   std::optional<std::string> series_id = std::nullopt);
    void add_contact(const store::Account& account, const std::string& remote_id, const std::string& name);
    // "remote id start end subject" of the calendar's cached events, by remote id.
    std::vector<std::string> cached_events(const store::Calendar& calendar);
    // "calendar remote id/event remote id" of all the account's cached events, and "remote id name"
    // of its contacts, both sorted.
    std::vector<std::string> cached_event_ids(const store::Account& account);
    std::vector<std::string> cached_contacts(const store::Account& account);

    // The mail_sync::pim lines written so far, as "<level> <message> account=<id>".
    std::vector<std::string> pim_lines();

    Done refresh(const store::Account& account) { return run(refresh_pim(engine, account.id)); }
    Done fetch(const store::Account& account, const store::Calendar& calendar, const PimRange& range);
    pim::PimClient client_for(const store::Account& account);

    const PimRange window{instant("2026-01-05T08:00:00Z"), instant("2027-04-10T08:00:00Z")};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(
        Clock::Monotonic(std::chrono::hours(1000)), Clock::Utc(std::chrono::sys_days(std::chrono::year(2026) / 3 / 6)) +
                                                        std::chrono::hours(8));
    testing::FakeGraph graph{ca.issue()};
    testing::FakeGoogle google{ca.issue()};
    core::LogCapture log;
};

}  // namespace ombrelin::sync::test
