/*
 * Builds fixed sample records for the bridge benchmarks: pages of calendar events, pages of
 * message-list rows and a sidebar of accounts with their folders. Each builder loops over its
 * count and derives every varying field from the loop index, so equal arguments always give equal
 * data, while rows differ in ids, times and in the digits appended to their text. Every record
 * takes the account id from bench_account, except in the sidebar, where each account overwrites
 * the first byte of that id with its index. The results are returned by value, so every call
 * builds fresh copies that nothing else shares.
 */
#include "bridge_pages.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace ombrelin::app::bench {

namespace {

// Puts the index into both the name and the address so that attendees differ; all of them are
// required and accepted, which keeps every event the same shape.
core::Attendee attendee(int i) {
    return {"Teilnehmerin " + std::to_string(i), "person" + std::to_string(i) + "@example.org",
            core::AttendeeKind::required, core::ResponseStatus::accepted};
}

// Appends the decimal index to the text, e.g. numbered("anna", 3) gives "anna3"; rows therefore
// differ only in their trailing digits.
std::string numbered(std::string_view text, int i) { return std::string(text) + std::to_string(i); }

}  // namespace

// Parses the same text on every call, so all records built here share one account id unless it is
// changed afterwards.
core::AccountId bench_account() { return core::parse_uuid("0b1c2d3e-4f50-4617-8899-aabbccddeeff").value(); }

std::vector<core::Event> events_page(int count) {
    std::vector<core::Event> events;
    for (int i = 0; i < count; ++i) {
        core::Event event;
        event.id = 1000 + i;
        event.calendar_id = 3;
        event.account_id = bench_account();
        event.remote_id = "AAMkAGI2TG93AAA=" + std::to_string(i);
        event.kind = core::EventKind::occurrence;
        event.subject = "Abstimmung über die Änderungen im Projekt Nummer " + std::to_string(i);
        // Each event starts one hour after the one before it, and a timed event lasts 1800
        // seconds, so events never overlap: event 2 starts 7200 seconds after event 0.
        const std::int64_t start = 1714546800 + std::int64_t{i} * 3600;
        event.time = core::EventTime{core::EventTime::Timed{{start, 0}, {start + 1800, 0}}};
        event.location = "Besprechungsraum Süd";
        event.body = "Bitte die überarbeitete Fassung vorher lesen.\nViele Grüße";
        event.organizer = attendee(0);
        event.attendees = {attendee(1), attendee(2)};
        event.my_response = core::ResponseStatus::accepted;
        event.reminder_minutes = 15;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<store::MessageSummary> messages_page(int count) {
    const std::string preview =
        "Guten Tag Frau Müller, anbei wie besprochen die überarbeitete Fassung des Angebots für das dritte "
        "Quartal. Die Änderungen betreffen vor allem die Lieferzeiten und die Staffelpreise ab 500 Stück. Bitte";
    std::vector<store::MessageSummary> page;
    for (int i = 0; i < count; ++i) {
        store::MessageSummary message;
        message.id = 250000 + i;
        message.account_id = bench_account();
        message.folder_id = 4;
        // Integer division puts three consecutive rows in one thread: rows 0 to 2 get 90000, rows
        // 3 to 5 get 90001.
        message.thread_id = 90000 + i / 3;
        message.uid = static_cast<std::uint32_t>(81000 + i);
        message.message_id = numbered("CAH7fQ3x=Yk2mP9vLq", i) + "@mail.example.com";
        message.subject = numbered("Re: Angebot für das dritte Quartal – Änderungen Nr. ", i);
        message.from = core::Address{numbered("Bettina Schäfer ", i), numbered("b.schaefer", i) + "@example.com"};
        message.to = {core::Address{"Anna Müller", "anna.mueller@example.org"},
                      core::Address{std::nullopt, "einkauf@example.org"}};
        message.cc = {core::Address{"Vertrieb", "vertrieb@example.com"}};
        // Dates run backwards by 1800 seconds a row, so row 0 is the newest and the page comes out
        // in descending date order.
        message.date = std::chrono::sys_seconds{std::chrono::seconds{1714546800 - std::int64_t{i} * 1800}};
        message.snippet = preview;
        // Rows 0, 4, 8 and so on get no flag bits; every other row gets bit value 1.
        message.flags = core::MessageFlags::from_bits(i % 4 == 0 ? 0 : 1);
        // Rows 0, 5, 10 and so on have attachments: 20 of a 100-row page.
        message.has_attachments = i % 5 == 0;
        // Sizes grow by 37 per row: row 99 is 24000 + 3663 = 27663.
        message.size = static_cast<std::uint32_t>(24000 + i * 37);
        // Rows 0, 3, ..., 99 carry the two tags: 34 rows of a 100-row page.
        if (i % 3 == 0) message.tags = {2, 5};
        page.push_back(std::move(message));
    }
    return page;
}

store::SidebarData sidebar(int accounts, int folders_per_account) {
    store::SidebarData data;
    for (int a = 0; a < accounts; ++a) {
        store::SidebarAccount entry;
        entry.account.id = bench_account();
        // The account index replaces the first byte of the shared id, so accounts 0 to 9 of the
        // benchmark sidebar get different ids.
        entry.account.id.bytes[0] = static_cast<std::uint8_t>(a);
        entry.account.provider = core::Provider::custom;
        entry.account.address = core::Address{numbered("Anna Müller ", a), numbered("anna", a) + "@example.org"};
        entry.account.username = numbered("anna", a) + "@example.org";
        entry.account.imap = core::ServerConfig{"imap.example.org", 993, core::Security::tls};
        entry.account.smtp = core::ServerConfig{"smtp.example.org", 587, core::Security::start_tls};
        entry.account.color = "#2f7fd8";
        entry.account.signature = "Viele Grüße\nAnna";
        entry.account.sort_order = a;
        for (int f = 0; f < folders_per_account; ++f) {
            store::Folder folder;
            // With fewer than 1000 folders per account the ids stay unique: account 2, folder 7
            // gives 2007.
            folder.id = a * 1000 + f;
            // Copies the id after it was changed above, so the folders point at their own account.
            folder.account_id = entry.account.id;
            folder.path = numbered("Projekte/Kunden/Größere Vorgänge ", f);
            folder.name = numbered("Größere Vorgänge ", f);
            // Only the first folder of each account is the inbox.
            folder.role = f == 0 ? core::FolderRole::inbox : core::FolderRole::other;
            folder.uidvalidity = 1700000000U + static_cast<std::uint32_t>(f);
            folder.uidnext = 4000U + static_cast<std::uint32_t>(f);
            folder.highest_modseq = std::uint64_t{912345678901} + static_cast<std::uint64_t>(f);
            // Unread counts cycle from 0 to 6 over the folders.
            folder.unread = static_cast<std::uint32_t>(f % 7);
            folder.total = static_cast<std::uint32_t>(1000 + f);
            entry.folders.push_back(std::move(folder));
        }
        // These counts are set directly rather than summed from the folders.
        entry.inbox_unread = 3;
        data.accounts.push_back(std::move(entry));
    }
    data.unified_unread = 30;
    data.flagged = 12;
    return data;
}

}  // namespace ombrelin::app::bench
