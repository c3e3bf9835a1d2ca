/*
 * Tests the read side of the mail store: listing messages by scope and filter, paging by date,
 * counts per scope, single summaries and threads, tag-id parsing, turning user text into an FTS5
 * query, and full-text search. The fixture's message helper writes through upsert_headers and
 * store_body, with dates from at() and uids from one counter. The results are read back through
 * list_messages, search_messages, scope_count and message_summary_by_id. Paging passes the date of
 * a page's last message as the next cursor, which only works because a page carries the whole run
 * of messages sharing that date. Search is checked against an equivalent bm25 statement and
 * against random text.
 */
#include "store_fixture.hpp"

#include "mail_store/folders.hpp"
#include "mail_store/message_list.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/sql.hpp"
#include "mail_store/tags.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <set>

namespace ombrelin::store::test {
namespace {

using core::FolderRole;
using core::MessageFilter;
using namespace std::chrono_literals;

// Flag bits as stored in messages.flags; hidden is the bit that lists and search leave out, and
// the reference search statement below tests it as flags & 16.
constexpr std::int64_t seen = 1;
constexpr std::int64_t flagged = 2;
constexpr std::int64_t hidden = 16;

// Minutes after midnight UTC on 1 May 2024, so at(20) is 00:20:00.
std::chrono::sys_seconds at(int minutes) { return std::chrono::sys_days{2024y / 5 / 1} + std::chrono::minutes(minutes); }

class MessageListTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        add_account_row(store, account_b, "bert@example.org");
    }

    std::int64_t folder(const core::AccountId& account, const char* folder_path, FolderRole role) {
        // The path serves as both name arguments of upsert_folder; value() makes a failed upsert
        // throw and end the test.
        return upsert_folder(store, account, folder_path, folder_path, role).value();
    }

    // Stores a message through the write side; the subject names it in the assertions.
    std::int64_t message(const core::AccountId& account, std::int64_t folder_id, std::string subject, int minute,
                         std::int64_t flags = 0, bool attachments = false, std::string body = {}) {
        HeaderRecord record;
        record.account_id = account;
        record.folder_id = folder_id;
        // One counter for all folders and accounts, so uids never repeat within a test and the
        // first message gets uid 1.
        record.uid = ++next_uid;
        record.subject = subject;
        record.from = core::Address{.name = "Jörg Müller", .email = "joerg@example.org"};
        record.to = {core::Address{.name = std::nullopt, .email = "anna@example.org"}};
        // The date is the ordering key the tests control; messages given the same minute share a
        // date and are then ordered by id.
        record.date = at(minute);
        record.flags = MessageFlags::from_bits(flags);
        record.has_attachments = attachments;
        const auto id = upsert_headers(store, record).value();
        // An empty body stores no body, so only messages given one can be found by body text.
        if (!body.empty()) {
            StoredBody stored;
            stored.text_plain = body;
            EXPECT_TRUE(store_body(store, id, stored));
        }
        return id;
    }

    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> subjects(const std::vector<MessageSummary>& list) {
        std::vector<std::string> names;
        for (const auto& summary : list) names.push_back(summary.subject);
        return names;
    }

    std::vector<std::string> listed(const core::Scope& scope, MessageFilter filter = MessageFilter::all) {
        // The first page of at most 100 messages with no cursor, as subjects in list order.
        return subjects(list_messages(store, scope, filter, std::nullopt, 100).value());
    }

    std::vector<std::string> found(std::string_view query, std::optional<core::AccountId> account = std::nullopt) {
        // Up to 200 results, optionally within one account, as subjects in rank order.
        return subjects(search_messages(store, query, account, 200).value());
    }

    const core::AccountId a = account_id(account_a);
    const core::AccountId b = account_id(account_b);
    std::uint32_t next_uid = 0;
};

TEST_F(MessageListTest, ScopesAndFiltersPickTheirMessagesNewestFirst) {
    const auto inbox_a = folder(a, "INBOX", FolderRole::inbox);
    const auto sent_a = folder(a, "Sent", FolderRole::sent);
    const auto inbox_b = folder(b, "INBOX", FolderRole::inbox);
    const auto only_b = folder(b, "Notes", FolderRole::other);
    message(a, inbox_a, "a-unread", 10);
    message(a, inbox_a, "a-seen-attach", 20, seen, true);
    message(a, inbox_a, "a-flagged-unread", 30, flagged);
    message(a, inbox_a, "a-hidden", 40, hidden | flagged);
    const auto sent_flagged = message(a, sent_a, "sent-flagged-seen", 50, seen | flagged, true);
    message(b, inbox_b, "b-unread", 60);
    const auto notes = message(b, only_b, "notes-flagged", 15, flagged);
    const auto tag = insert_tag(store, "Projekt", std::nullopt).value();
    ASSERT_TRUE(set_message_tag(store, sent_flagged, tag.id, true));
    ASSERT_TRUE(set_message_tag(store, notes, tag.id, true));

    struct Case {
        core::Scope scope;
        MessageFilter filter;
        std::vector<std::string> expected;
    };
    // The unified scope takes the inboxes of both accounts, the flagged scope flagged messages of
    // any folder, a tag its tagged messages wherever they are; a-hidden appears in none, and
    // unknown folder and tag ids give empty lists, not errors.
    const std::vector<Case> cases{
        {core::Scope::unified(), MessageFilter::all, {"b-unread", "a-flagged-unread", "a-seen-attach", "a-unread"}},
        {core::Scope::unified(), MessageFilter::unread, {"b-unread", "a-flagged-unread", "a-unread"}},
        {core::Scope::unified(), MessageFilter::flagged, {"a-flagged-unread"}},
        {core::Scope::unified(), MessageFilter::attachments, {"a-seen-attach"}},
        {core::Scope::flagged(), MessageFilter::all, {"sent-flagged-seen", "a-flagged-unread", "notes-flagged"}},
        {core::Scope::flagged(), MessageFilter::unread, {"a-flagged-unread", "notes-flagged"}},
        {core::Scope::flagged(), MessageFilter::flagged, {"sent-flagged-seen", "a-flagged-unread", "notes-flagged"}},
        {core::Scope::flagged(), MessageFilter::attachments, {"sent-flagged-seen"}},
        {core::Scope::folder(inbox_a), MessageFilter::all, {"a-flagged-unread", "a-seen-attach", "a-unread"}},
        {core::Scope::folder(inbox_a), MessageFilter::unread, {"a-flagged-unread", "a-unread"}},
        {core::Scope::folder(inbox_a), MessageFilter::flagged, {"a-flagged-unread"}},
        {core::Scope::folder(inbox_a), MessageFilter::attachments, {"a-seen-attach"}},
        {core::Scope::folder(only_b), MessageFilter::all, {"notes-flagged"}},
        {core::Scope::folder(9999), MessageFilter::all, {}},
        {core::Scope::tag(tag.id), MessageFilter::all, {"sent-flagged-seen", "notes-flagged"}},
        {core::Scope::tag(tag.id), MessageFilter::unread, {"notes-flagged"}},
        {core::Scope::tag(tag.id), MessageFilter::flagged, {"sent-flagged-seen", "notes-flagged"}},
        {core::Scope::tag(tag.id), MessageFilter::attachments, {"sent-flagged-seen"}},
        {core::Scope::tag(9999), MessageFilter::all, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(c.scope, c.filter), c.expected)
            << "scope " << static_cast<int>(c.scope.kind) << " filter " << static_cast<int>(c.filter);
    }

    // The counts include hidden messages: the unified one counts unread inbox messages, the flagged
    // one flagged messages anywhere, read or not.
    EXPECT_EQ(scope_count(store, core::Scope::unified()), 4U);
    // Unified counts a-unread, a-flagged-unread, a-hidden and b-unread; flagged counts
    // a-flagged-unread, a-hidden, sent-flagged-seen and notes-flagged.
    EXPECT_EQ(scope_count(store, core::Scope::flagged()), 4U);
    // The folder and tag counts are of unread messages: a-unread, a-flagged-unread and a-hidden in
    // the inbox, and only notes-flagged of the two tagged ones, sent-flagged-seen being read.
    EXPECT_EQ(scope_count(store, core::Scope::folder(inbox_a)), 3U);
    EXPECT_EQ(scope_count(store, core::Scope::tag(tag.id)), 1U);
}

TEST_F(MessageListTest, RareAndFrequentTagsListTheSameWay) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    const auto few = insert_tag(store, "Selten", std::nullopt).value();
    const auto many = insert_tag(store, "Oft", std::nullopt).value();
    // 60 messages over five minutes (i % 5); every third one is read.
    for (int i = 0; i < 60; ++i) {
        const auto id = message(a, inbox, "m" + std::to_string(i), i % 5, i % 3 == 0 ? seen : 0);
        // The frequent tag goes on i = 0, 7, ..., 56, nine messages; the rare one on 9 and 14,
        // both at minute 4.
        if (i % 7 == 0) {
            ASSERT_TRUE(set_message_tag(store, id, many.id, true));
        }
        if (i == 9 || i == 14) {
            ASSERT_TRUE(set_message_tag(store, id, few.id, true));
        }
    }
    const auto check = [&] {
        EXPECT_EQ(listed(core::Scope::tag(few.id)), (std::vector<std::string>{"m14", "m9"}));
        // m9 is read (9 % 3 == 0), so only m14 is unread.
        EXPECT_EQ(listed(core::Scope::tag(few.id), MessageFilter::unread), (std::vector<std::string>{"m14"}));
        // Newest first; equal dates by id, newest id first.
        EXPECT_EQ(listed(core::Scope::tag(many.id)),
                  (std::vector<std::string>{"m49", "m14", "m28", "m42", "m7", "m56", "m21", "m35", "m0"}));
        // The cursor at(3) starts the page below minute 3: m42 at minute 2 fills the limit of 1,
        // and m7, sharing its date, comes with it.
        const auto page = list_messages(store, core::Scope::tag(many.id), MessageFilter::all, at(3), 1).value();
        EXPECT_EQ(subjects(page), (std::vector<std::string>{"m42", "m7"}));
    };
    // In a store this small, both tags are on many of its messages.
    check();
    // A message with a very high id makes both tags rare among the ids, which lists them another way.
    const auto elsewhere = folder(a, "Archiv", FolderRole::archive);
    // Inserted by raw SQL with no tag and in another folder, so neither tag's list may change.
    exec_or_fail(store, "INSERT INTO messages (id, account_id, folder_id, uid, date) VALUES (1000000, '" +
                            std::string(account_a) + "', " + std::to_string(elsewhere) + ", 1, '2024-05-01T00:00:00Z')");
    check();
}

TEST_F(MessageListTest, PagesLoseNoMessageThatSharesADate) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    std::set<std::int64_t> stored;
    // Seven messages share minute 30, so a page of 3 has to end inside that run.
    for (int i = 0; i < 7; ++i) stored.insert(message(a, inbox, "same-" + std::to_string(i), 30));
    stored.insert(message(a, inbox, "newer", 40));
    stored.insert(message(a, inbox, "older", 20));
    stored.insert(message(a, inbox, "oldest", 10, hidden));
    // The hidden message was stored last and is erased as the largest id in the set.
    stored.erase(std::prev(stored.end()));  // the hidden one is never listed

    std::set<std::int64_t> seen_ids;
    std::optional<std::chrono::sys_seconds> before;
    std::vector<std::size_t> page_sizes;
    for (;;) {
        const auto page = list_messages(store, core::Scope::folder(inbox), MessageFilter::all, before, 3).value();
        if (page.empty()) break;
        page_sizes.push_back(page.size());
        // insert reports a repeated id, so a message listed on two pages fails the test.
        for (const auto& summary : page) EXPECT_TRUE(seen_ids.insert(summary.id).second) << summary.subject;
        // The cursor is a date only; a page cut inside a run of equal dates would lose the rest of
        // the run on the next page.
        before = page.back().date;
    }
    // Pages: newer plus the seven at minute 30, then older, then an empty page, because oldest is
    // hidden.
    EXPECT_EQ(seen_ids, stored);
    // The first page ends inside the run of equal dates and carries the whole run.
    EXPECT_EQ(page_sizes, (std::vector<std::size_t>{8, 1}));
    // A message whose date equals the cursor is not on the page.
    EXPECT_EQ(subjects(list_messages(store, core::Scope::folder(inbox), MessageFilter::all, at(30), 100).value()),
              std::vector<std::string>{"older"});
}

// Every scope and filter pages the same way: page after page gives the one long list, newest
// first and equal dates by id, whichever index or way of listing serves the scope.
TEST_F(MessageListTest, EveryScopePagesThroughRunsOfEqualDates) {
    const auto inbox_a = folder(a, "INBOX", FolderRole::inbox);
    const auto inbox_b = folder(b, "INBOX", FolderRole::inbox);
    const auto archive = folder(a, "Archiv", FolderRole::archive);
    const auto tag = insert_tag(store, "Projekt", std::nullopt).value();
    const std::array<std::int64_t, 3> folders{inbox_a, inbox_b, archive};
    // Few distinct dates, so that runs of equal dates cross page ends in every scope.
    for (int i = 0; i < 90; ++i) {
        // Read when i % 4 is 0 or 1, flagged when i % 7 is 0 to 2, hidden for i = 0, 17, 34, 51,
        // 68 and 85.
        const std::int64_t flags = (i % 4 < 2 ? seen : 0) | (i % 7 < 3 ? flagged : 0) | (i % 17 == 0 ? hidden : 0);
        // Folders rotate with i % 3, and messages in the second inbox belong to account b.
        const std::int64_t in_folder = folders[static_cast<std::size_t>(i % 3)];
        // (i * 7) % 6 equals i % 6, giving six distinct dates across the 90 messages.
        const auto id = message(in_folder == inbox_b ? b : a, in_folder, "m" + std::to_string(i), (i * 7) % 6, flags);
        // Every message except the multiples of 5 carries the tag.
        if (i % 5 != 0) {
            ASSERT_TRUE(set_message_tag(store, id, tag.id, true));
        }
    }

    const auto ids_of = [](const std::vector<MessageSummary>& list) {
        std::vector<std::int64_t> ids;
        for (const auto& summary : list) ids.push_back(summary.id);
        return ids;
    };
    const auto page_through = [&](const core::Scope& scope, MessageFilter filter) {
        std::vector<MessageSummary> all;
        std::optional<std::chrono::sys_seconds> before;
        for (;;) {
            auto page = list_messages(store, scope, filter, before, 4).value();
            if (page.empty()) break;
            // The last message's date becomes the cursor; the rest of that date's run is only
            // reached if the page already carried it.
            before = page.back().date;
            all.insert(all.end(), page.begin(), page.end());
        }
        return all;
    };
    const auto check_all = [&](const char* regime) {
        for (const core::Scope& scope : {core::Scope::folder(inbox_a), core::Scope::unified(), core::Scope::flagged(),
                                         core::Scope::tag(tag.id)}) {
            for (const MessageFilter filter : {MessageFilter::all, MessageFilter::unread}) {
                SCOPED_TRACE(std::string(regime) + " scope " + std::to_string(static_cast<int>(scope.kind)) +
                             " filter " + std::to_string(static_cast<int>(filter)));
                // The reference: one page large enough to hold every message of the scope.
                const auto whole = list_messages(store, scope, filter, std::nullopt, 1000).value();
                ASSERT_GT(whole.size(), 4U);
                // The order the pages must reproduce: date descending, then id descending within a
                // date.
                for (std::size_t i = 1; i < whole.size(); ++i) {
                    EXPECT_TRUE(whole[i - 1].date > whole[i].date ||
                                (whole[i - 1].date == whole[i].date && whole[i - 1].id > whole[i].id));
                }
                EXPECT_EQ(ids_of(page_through(scope, filter)), ids_of(whole));
            }
        }
    };
    check_all("tag on many");
    // A message with a very high id makes the tag rare among the ids, which lists it another way.
    exec_or_fail(store, "INSERT INTO messages (id, account_id, folder_id, uid, date) VALUES (1000000, '" +
                            std::string(account_a) + "', " + std::to_string(archive) + ", 999, '2020-01-01T00:00:00Z')");
    check_all("tag on few");
}

TEST_F(MessageListTest, ThreadsAndSingleSummariesHideOnlyWhereTheyShould) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    // Hidden from the start, so it shows in no list and no search, yet is readable by id.
    const auto id = message(a, inbox, "gone", 10, hidden);
    const auto summary = message_summary_by_id(store, id).value();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, "gone");
    // The hidden bit comes back as the summary's deleted flag.
    EXPECT_TRUE(summary->flags.deleted);
    EXPECT_EQ(summary->from, (core::Address{.name = "Jörg Müller", .email = "joerg@example.org"}));
    EXPECT_EQ(summary->date, at(10));
    EXPECT_TRUE(summary->tags.empty());
    ASSERT_TRUE(summary->thread_id);
    // The message has a thread, but the thread lists nothing, since its only member is hidden.
    EXPECT_TRUE(thread_messages(store, *summary->thread_id).value().empty());
    // Unknown thread and message ids give empty results, not errors.
    EXPECT_TRUE(thread_messages(store, 424242).value().empty());
    EXPECT_EQ(message_summary_by_id(store, 424242).value(), std::nullopt);
    EXPECT_TRUE(found("gone").empty());
}

TEST_F(MessageListTest, RowsThatCannotBeReadFailTheWholeList) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    message(a, inbox, "fine", 10);
    const auto broken = message(a, inbox, "broken", 20);
    struct Case {
        std::string update;
        StoreErrorKind kind;
        std::string text;
    };
    // Each update breaks one column of one row; the folder's list must then fail as a whole with
    // the given error kind and, where given, text.
    const std::vector<Case> cases{
        {"account_id = 'nope'", StoreErrorKind::Corrupt, "account id nope"},
        {"date = '2024-13-99T00:00:00Z'", StoreErrorKind::Corrupt, "date 2024-13-99T00:00:00Z"},
        {"to_json = '{'", StoreErrorKind::Json, ""},
        {"uid = -1", StoreErrorKind::Sqlite, ""},
    };
    for (const Case& c : cases) {
        // Set before each update, so foreign-key checks do not refuse the broken values.
        exec_or_fail(store, "PRAGMA foreign_keys = OFF");
        exec_or_fail(store, "UPDATE messages SET " + c.update + " WHERE id = " + std::to_string(broken));
        const auto list = list_messages(store, core::Scope::folder(inbox), MessageFilter::all, std::nullopt, 100);
        ASSERT_FALSE(list) << c.update;
        EXPECT_EQ(list.error().kind, c.kind) << c.update;
        if (!c.text.empty()) {
            EXPECT_EQ(list.error().text, c.text);
        }
        // Restores every broken column, so each case breaks exactly one.
        exec_or_fail(store, "UPDATE messages SET account_id = '" + std::string(account_a) +
                                "', date = '2024-05-01T00:20:00Z', to_json = '[]', uid = 99 WHERE id = " +
                                std::to_string(broken));
    }
    // Other offsets are taken in UTC.
    exec_or_fail(store, "UPDATE messages SET date = '2024-05-01T02:20:00.5+02:00' WHERE id = " + std::to_string(broken));
    // 02:20:00.5+02:00 is 00:20:00.5 UTC; the half second is dropped, giving at(20).
    EXPECT_EQ(message_summary_by_id(store, broken).value()->date, at(20));
}

TEST(ParseTagIds, KeepsTheIntegersOnly) {
    // The ids keep the order they are written in.
    EXPECT_EQ(parse_tag_ids("3,1,2"), (std::vector<std::int64_t>{3, 1, 2}));
    // An item is kept only if the whole of it is an optionally signed integer: x, the empty item,
    // 7a and " 8" with its space are dropped.
    EXPECT_EQ(parse_tag_ids("+4,-5,x,,7a, 8,9"), (std::vector<std::int64_t>{4, -5, 9}));
    // Two signs, a value beyond the 64-bit range and a lone sign each give nothing.
    EXPECT_EQ(parse_tag_ids("+-3,99999999999999999999,+"), std::vector<std::int64_t>{});
}

TEST(FtsQuery, EveryWordBecomesAQuotedPrefix) {
    // Non-breaking, ideographic and em spaces split words; double quotes and NUL bytes vanish from
    // inside words; apostrophes and hyphens stay; punctuation or symbols alone give nothing; FTS5
    // operator words become quoted literals.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {" \t\u00A0\u3000 ", ""},
        {"\"\" \"", ""},
        {"!?, -- ...", ""},
        {"hello", "\"hello\"*"},
        {"  Grüße   aus\u2003Köln ", "\"Grüße\"* \"aus\"* \"Köln\"*"},
        {"\"quoted phrase\"", "\"quoted\"* \"phrase\"*"},
        {"ab\"c", "\"abc\"*"},
        {std::string("a\0b", 3), "\"ab\"*"},
        {"o'neil e-mail", "\"o'neil\"* \"e-mail\"*"},
        {"2024 ™ ½", "\"2024\"* \"½\"*"},
        {"NEAR AND OR NOT *", "\"NEAR\"* \"AND\"* \"OR\"* \"NOT\"*"},
        // Combining marks alone leave nothing to the tokenizer.
        {"x \u0301\u0345 y", "\"x\"* \"y\"*"},
    };
    for (const auto& [text, query] : cases) EXPECT_EQ(fts_query(text), query) << text;
}

TEST_F(MessageListTest, SearchMatchesWordPrefixesInAnyOrderIgnoringCaseAndDiacritics) {
    const auto inbox_a = folder(a, "INBOX", FolderRole::inbox);
    const auto inbox_b = folder(b, "INBOX", FolderRole::inbox);
    message(a, inbox_a, "Quarterly report", 10, 0, false, "numbers for the Straße project");
    message(a, inbox_a, "Lunch", 20, 0, false, "project report due friday");
    message(b, inbox_b, "Report from bert", 30);
    // This report is hidden and must never be found.
    message(a, inbox_a, "Hidden report", 40, hidden);

    // A subject hit outranks a body hit.
    const auto report = found("REPORT");
    // Three of the four reports; the hidden one is left out.
    ASSERT_EQ(report.size(), 3U);
    // Lunch holds report only in its body, so it ranks last.
    EXPECT_EQ(report.back(), "Lunch");
    EXPECT_EQ(found("report", a), (std::vector<std::string>{"Quarterly report", "Lunch"}));
    // The quotes are stripped, so both words match as prefixes in any order, here across subject
    // and body.
    EXPECT_EQ(sorted(found("\"report project\"")), (std::vector<std::string>{"Lunch", "Quarterly report"}));
    // ß is not folded to ss: STRASSE finds nothing while straße finds the body.
    EXPECT_EQ(found("STRASSE"), std::vector<std::string>{});
    EXPECT_EQ(found("straße"), std::vector<std::string>{"Quarterly report"});
    // All three visible messages come from Jörg Müller, matched with or without diacritics and by
    // the prefix mull.
    EXPECT_EQ(sorted(found("JORG mull")), (std::vector<std::string>{"Lunch", "Quarterly report", "Report from bert"}));
    EXPECT_EQ(sorted(found("jörg MÜLL")), (std::vector<std::string>{"Lunch", "Quarterly report", "Report from bert"}));
    // Only word prefixes match; the inner part of a word finds nothing.
    EXPECT_EQ(found("eport"), std::vector<std::string>{});
    // Text with no words gives an empty result, not an error.
    EXPECT_EQ(found("\"\"  ?"), std::vector<std::string>{});
}

// The search must give exactly what ranking the whole join in one statement gives: the same
// messages in the same order, down to which of several equal matches the limit keeps.
TEST_F(MessageListTest, SearchGivesWhatTheFullRankingStatementGives) {
    const std::array<std::int64_t, 4> folders{folder(a, "INBOX", FolderRole::inbox), folder(a, "Archiv", FolderRole::archive),
                                              folder(b, "INBOX", FolderRole::inbox), folder(b, "Sent", FolderRole::sent)};
    // Few words and few dates, so that many messages share their rank and their date.
    const std::array<const char*, 6> words{"Bericht", "Berlin", "Köln", "koeln", "Projekt", "Angebot"};
    // Fixed seed 7, so the same 500 messages are stored on every run.
    std::mt19937 random(7);
    const auto some_words = [&](int most) {
        std::string text;
        for (auto count = random() % static_cast<unsigned>(most + 1); count > 0; --count) {
            if (!text.empty()) text += ' ';
            text += words[random() % words.size()];
        }
        return text;
    };
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 500; ++i) {
        const auto folder_id = folders[random() % folders.size()];
        // The account follows the folder: the first two folders are a's, the other two b's.
        const auto& account = folder_id == folders[0] || folder_id == folders[1] ? a : b;
        // About one message in eight is hidden.
        const std::int64_t flags = random() % 8 == 0 ? hidden : 0;
        // Subjects get 0 to 2 words, bodies 0 to 3, and dates one of four minutes.
        ids.push_back(message(account, folder_id, some_words(2), static_cast<int>(random() % 4), flags, false, some_words(3)));
    }
    // Hidden messages that outrank every visible one: a page has to come from behind all of them.
    for (int i = 0; i < 60; ++i) message(a, folders[0], "Angebot Angebot Angebot", i % 4, hidden);
    // Deleted rows leave their marks in the full-text index.
    for (std::size_t i = 0; i < ids.size(); i += 37) ASSERT_TRUE(delete_message(store, ids[i]));

    const auto statement_ids = [&](const std::string& query, const std::optional<core::AccountId>& account,
                                   std::uint32_t limit) {
        // The reference: one statement that joins the index to messages, drops hidden rows, orders
        // by bm25 with the same four weights and then by date, and applies the limit.
        std::string sql = "SELECT ";
        sql += summary_columns;
        sql += ", bm25(messages_fts, 10.0, 5.0, 2.0, 1.0) AS rank FROM messages_fts JOIN messages m ON m.id = "
               "messages_fts.rowid WHERE messages_fts MATCH ?1 AND m.flags & 16 = 0";
        if (account) sql += " AND m.account_id = ?2";
        sql += " ORDER BY rank, m.date DESC LIMIT " + std::to_string(limit);
        // Both sides get the same fts_query conversion, so only ranking, filtering and limiting
        // are compared.
        auto statement = account ? bound_statement(store, Prepare::once, sql, fts_query(query), core::to_string(*account))
                                 : bound_statement(store, Prepare::once, sql, fts_query(query));
        std::vector<std::int64_t> found;
        EXPECT_TRUE(for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
            found.push_back(row.int64(0));
            return {};
        }));
        return found;
    };
    const auto search_ids = [&](const std::string& query, const std::optional<core::AccountId>& account,
                                std::uint32_t limit) {
        const auto summaries = search_messages(store, query, account, limit).value();
        std::vector<std::int64_t> found;
        for (const auto& summary : summaries) found.push_back(summary.id);
        return found;
    };
    std::size_t longest = 0;
    for (const char* query : {"bericht", "b", "ber", "köln", "angebot", "projekt angebot", "bericht köln projekt", "x"}) {
        for (const auto& account : {std::optional<core::AccountId>{}, std::optional(a), std::optional(b)}) {
            // A limit of 0 must give nothing on both sides, and the others cut through runs of
            // equal rank.
            for (const std::uint32_t limit : {0U, 1U, 2U, 5U, 17U, 40U, 200U}) {
                const auto expected = statement_ids(query, account, limit);
                EXPECT_EQ(search_ids(query, account, limit), expected)
                    << query << " account " << (account ? core::to_string(*account) : "any") << " limit " << limit;
                longest = std::max(longest, expected.size());
            }
        }
    }
    // Some query must return more than 40 messages, so the limits 40 and 200 are really exercised.
    EXPECT_GT(longest, 40U);
}

TEST_F(MessageListTest, RandomTextNeverMakesSearchFail) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    message(a, inbox, "Ärger über Öl", 10, 0, false, "naïve café déjà vu");
    // Code points from the ranges that trip query parsers: syntax characters, combining marks,
    // letters of several scripts, private use, unassigned and non-characters.
    const std::vector<std::pair<char32_t, char32_t>> ranges{
        {0x20, 0x7E},     {0x300, 0x36F},     {0x345, 0x345},   {0xC0, 0x24F},   {0x370, 0x3FF},
        {0x590, 0x5FF},   {0x900, 0x97F},     {0x4E00, 0x4E40}, {0xE000, 0xE010}, {0x1F600, 0x1F64F},
        {0x2000, 0x206F}, {0xFE00, 0xFE0F},   {0xFFF0, 0xFFFF}, {0x1D400, 0x1D4FF}, {0x10FFF0, 0x10FFFF},
        {0x0, 0x1F},      {0x1E900, 0x1E95F}, {0x16FE0, 0x16FFF}, {0x31350, 0x323AF},
    };
    // Fixed seed, so the same 3000 strings are tried on every run.
    std::mt19937 random(20240501);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // 0 to 11 code points per string, the empty string included.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const auto& [low, high] = ranges[random() % ranges.size()];
            char32_t code_point = low + static_cast<char32_t>(random() % (high - low + 1));
            // Code points in the surrogate block cannot be encoded in UTF-8 and are replaced by x.
            if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point = U'x';
            core::append_utf8(text, code_point);
        }
        // Only success is required, not any particular result.
        const auto result = search_messages(store, text, std::nullopt, 200);
        ASSERT_TRUE(result) << text << ": " << display_text(result.error());
    }
}

}  // namespace
}  // namespace ombrelin::store::test
