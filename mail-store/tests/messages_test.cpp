// The write side of the message store: headers, threads, full-text rows, flags and bodies.

#include "store_fixture.hpp"

#include "mail_store/messages.hpp"

#include <map>

namespace ombrelin::store::test {
namespace {

using namespace std::chrono;

// Builds a core::Address from an optional display name and an email; a std::nullopt name comes
// back as JSON null in the stored recipient lists.
core::Address address(std::optional<std::string> name, std::string email) { return {std::move(name), std::move(email)}; }

// Each test starts with two accounts and three folders: INBOX and All in the first account, and an
// INBOX in the second. Threading, flag and deletion tests need those folders and accounts to be
// able to tell each other apart.
class MessageTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        // The second account gets its own email so that the two account rows are distinct.
        add_account_row(store, account_b, "bert@example.org");
        inbox = add_folder_row(store, account_a, "INBOX");
        all_mail = add_folder_row(store, account_a, "All");
        other_inbox = add_folder_row(store, account_b, "INBOX");
    }

    // Returns a header for the first account's INBOX with the given uid and subject and a fixed
    // date and time; every other field keeps its default. The expected date column
    // 2024-05-01T10:20:30Z in the row test comes from this value.
    HeaderRecord header(std::uint32_t uid, std::string subject = "Hallo") const {
        HeaderRecord record;
        record.account_id = account_id(account_a);
        record.folder_id = inbox;
        record.uid = uid;
        record.subject = std::move(subject);
        record.date = sys_days(2024y / 5 / 1) + 10h + 20min + 30s;
        return record;
    }

    // Tests use this in place of upsert_headers when a failure should stop the test with the
    // error's display text. Otherwise it returns the message row id that upsert_headers produced.
    std::int64_t stored(const HeaderRecord& record) {
        auto id = upsert_headers(store, record);
        if (!id) throw std::runtime_error("upsert_headers: " + display_text(id.error()));
        return *id;
    }

    // Returns the rowids of full-text rows that match an FTS query, in ascending order. Tests
    // compare them with message ids, so each full-text rowid is expected to equal its message's
    // id. Column filters such as "subject:welt" limit a term to one indexed column.
    std::vector<std::int64_t> matches(const std::string& query) {
        std::vector<std::int64_t> ids;
        for (const auto& row : query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH '" + query +
                                                     "' ORDER BY rowid")) {
            ids.push_back(std::stoll(row));
        }
        return ids;
    }

    std::int64_t inbox = 0;
    std::int64_t all_mail = 0;
    std::int64_t other_inbox = 0;
};

// Each scenario stores its headers in order; the expected grouping lists the messages by thread,
// threads in the order of their first message, separated by "|".
TEST_F(MessageTest, ThreadingScenarios) {
    // One header to store: its display name in the expected grouping, its ids before the scenario
    // prefix is added, and where it goes.
    struct Header {
        std::string name;
        std::optional<std::string> message_id;
        std::optional<std::string> in_reply_to;
        std::vector<std::string> references;
        const char* where = "INBOX";  // "INBOX", "All" or "other account"
    };
    // A titled list of headers stored in order, and the grouping expected afterwards.
    struct Scenario {
        const char* title;
        std::vector<Header> headers;
        std::string threads;
    };
    const Scenario scenarios[] = {
        {"a reply joins the message it answers", {{"A", "a", {}, {}}, {"B", "b", "a", {"a"}}}, "A B"},
        {"a message stored after its replies joins them and adopts the other direct replies",
         {{"B", "b", "a", {}}, {"C", "c", "a", {}}, {"A", "a", {}, {}}},
         "B C A"},
        {"a late message with a stored ancestor joins the ancestor and adopts its direct replies",
         {{"R", "r", {}, {}}, {"Y", "y", "a", {"a"}}, {"A", "a", "r", {"r"}}},
         "R Y A"},
        {"replies to adopted replies and messages naming it only in References stay",
         {{"R", "r", {}, {}}, {"B", "b", "a", {}}, {"C", "c", "b", {}}, {"E", "e", "z", {"a"}}, {"A", "a", "r", {}}},
         "R B A|C|E"},
        {"a second copy in another folder joins the first", {{"A", "a", {}, {}}, {"A2", "a", {}, {}, "All"}}, "A A2"},
        {"an unknown In-Reply-To falls back to the last stored reference",
         {{"R", "r", {}, {}}, {"S", "s", {}, {}}, {"M", "m", "x", {"r", "s", "t"}}},
         "R|S M"},
        {"a stored In-Reply-To wins over the references",
         {{"R", "r", {}, {}}, {"S", "s", {}, {}}, {"M", "m", "r", {"s"}}},
         "R M|S"},
        {"messages without ids never share a thread, whatever their subjects",
         {{"A", {}, {}, {}}, {"B", {}, {}, {}}},
         "A|B"},
        {"ids are compared exactly, case and all", {{"A", "A@x", {}, {}}, {"B", "b", "a@x", {}}}, "A|B"},
        {"threads never cross accounts", {{"A", "a", {}, {}}, {"B", "b", "a", {"a"}, "other account"}}, "A|B"},
    };

    // The uid keeps counting across all scenarios, so every header in the first account's INBOX
    // gets a new uid. A repeated folder and uid would only refresh the flags of the earlier row
    // (see KnownFolderAndUidOnlyTakeFlagsAndModseq), and no new message would be threaded.
    std::uint32_t uid = 0;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.title);
        std::vector<std::pair<std::string, std::int64_t>> ids;
        for (const Header& h : scenario.headers) {
            // Every header gets the same subject, so a shared thread can only come from the ids
            // and never from the subject.
            HeaderRecord record = header(++uid, "Betreff");
            // Every scenario gets ids of its own, so that scenarios do not thread into each other.
            const std::string prefix = std::string(scenario.title) + "/";
            if (h.message_id) record.message_id = prefix + *h.message_id;
            if (h.in_reply_to) record.in_reply_to = prefix + *h.in_reply_to;
            for (const auto& reference : h.references) record.references.push_back(prefix + reference);
            // A second copy goes to the same account's All folder, so its uid does not collide
            // with the INBOX copy.
            if (std::string_view(h.where) == "All") record.folder_id = all_mail;
            // A message for the second account needs both the account and that account's folder;
            // mixing one account with the other's folder would not be a valid row.
            if (std::string_view(h.where) == "other account") {
                record.account_id = account_id(account_b);
                record.folder_id = other_inbox;
            }
            ids.emplace_back(h.name, stored(record));
        }
        std::vector<std::pair<std::int64_t, std::string>> groups;  // thread, names
        // Builds the groups in the order of first appearance. For "R|S M", R gets a thread, S gets
        // a new one, and M finds S's thread, which gives "R" and "S M".
        for (const auto& [name, id] : ids) {
            const auto thread = query_int(store, "SELECT thread_id FROM messages WHERE id = " + std::to_string(id));
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == thread; });
            if (group == groups.end()) {
                groups.emplace_back(thread, name);
            } else {
                group->second += " " + name;
            }
        }
        std::string threads;
        // Joins the groups with "|". The expression turns to "|" only once threads is not empty,
        // so no separator comes before the first group.
        for (const auto& [thread, names] : groups) threads += (threads.empty() ? "" : "|") + names;
        EXPECT_EQ(threads, scenario.threads);
    }
}

TEST_F(MessageTest, NewMessageRowThreadAndFullTextRow) {
    // The subject carries two reply prefixes so the test can show that the thread subject strips
    // them and the message subject keeps them.
    HeaderRecord record = header(1, "Re: AW: Hallo Welt");
    record.message_id = "m1@example.org";
    record.references = {"r0@x", "r1@x"};
    record.from = address("Anna \"A\" Berg", "anna@example.org");
    record.to = {address(std::nullopt, "bert@example.org"), address("Carla", "carla@example.org")};
    record.cc = {address(std::nullopt, "dora@example.org")};
    // Seen and answered are set. They are stored as bits 1 and 4, and the expected flags column is
    // 5.
    record.flags = MessageFlags{.seen = true, .flagged = false, .answered = true, .draft = false, .deleted = false};
    record.size = 4096;
    record.modseq = 99;
    record.has_attachments = true;
    record.snippet = "Vorschau";
    const auto id = stored(record);

    // The thread subject "Hallo Welt" has lost its "Re: " and "AW: " prefixes, and a new thread
    // has NULL gm_thrid. Addresses become JSON arrays of name and email objects, the date is ISO
    // UTC with a Z suffix, and has_attachments is stored as 1. body_state is 0 because no body is
    // stored yet, and an absent In-Reply-To is NULL.
    EXPECT_EQ(query_text(store, "SELECT m.subject, t.subject, t.gm_thrid, m.references_json, m.from_name, m.from_email, "
                                "m.to_json, m.cc_json, m.date, m.snippet, m.flags, m.has_attachments, m.size, m.modseq, "
                                "m.body_state, m.in_reply_to FROM messages m JOIN threads t ON t.id = m.thread_id"),
              R"(Re: AW: Hallo Welt|Hallo Welt|NULL|["r0@x","r1@x"]|Anna "A" Berg|anna@example.org|)"
              R"([{"name":null,"email":"bert@example.org"},{"name":"Carla","email":"carla@example.org"}]|)"
              R"([{"name":null,"email":"dora@example.org"}]|2024-05-01T10:20:30Z|Vorschau|5|1|4096|99|0|NULL)");
    // Each full-text column is checked on its own: the subject, the sender's name, to and cc
    // together in recipients, and the snippet in body.
    EXPECT_EQ(matches("subject:welt"), std::vector{id});
    EXPECT_EQ(matches("sender:berg"), std::vector{id});
    EXPECT_EQ(matches("recipients:carla AND recipients:dora"), std::vector{id});
    EXPECT_EQ(matches("body:vorschau"), std::vector{id});
    EXPECT_EQ(matches("re"), std::vector{id});  // the full-text subject is not normalised

    // A header with an empty subject and no addresses, references or id shows what is stored for
    // missing values.
    HeaderRecord bare = header(2, "");
    const auto bare_id = stored(bare);
    // Absent single values are stored as NULL and absent lists as "[]", so readers can always
    // parse the JSON columns.
    EXPECT_EQ(query_text(store, "SELECT from_name, from_email, to_json, cc_json, references_json, message_id FROM messages "
                                "WHERE id = " + std::to_string(bare_id)),
              "NULL|NULL|[]|[]|[]|NULL");
    // Every stored header gets a full-text row, the bare one included.
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM messages_fts"), 2);
}

TEST_F(MessageTest, KnownFolderAndUidOnlyTakeFlagsAndModseq) {
    HeaderRecord record = header(7, "Original");
    record.message_id = "m@x";
    record.modseq = 1;
    const auto id = stored(record);
    const auto before = query_text(store, "SELECT subject, thread_id, from_email, snippet, date FROM messages");

    // Same folder and uid as the first row, with a different subject, id, sender, snippet, flags
    // and no modseq.
    HeaderRecord changed = header(7, "Anders");
    changed.message_id = "other@x";
    changed.from = address(std::nullopt, "x@y");
    changed.snippet = "neu";
    changed.flags.flagged = true;
    changed.modseq = std::nullopt;
    // The known folder and uid return the existing row id, and no second row is made.
    EXPECT_EQ(stored(changed), id);
    EXPECT_EQ(query_text(store, "SELECT subject, thread_id, from_email, snippet, date FROM messages"), before);
    // Flags become exactly the new bits (2, flagged only), and the absent modseq overwrites the
    // old 1 with NULL. The message id stays as first stored.
    EXPECT_EQ(query_text(store, "SELECT flags, modseq, message_id FROM messages"), "2|NULL|m@x");
    // The full-text row keeps the first header's words, because the second header's subject and
    // snippet are not indexed.
    EXPECT_EQ(matches("anders OR neu").size(), 0U);
    EXPECT_EQ(matches("original"), std::vector{id});
    // No thread is created for the ignored message id.
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM threads"), 1);
}

TEST_F(MessageTest, FailedHeaderLeavesNoThreadMessageOrFullTextRow) {
    HeaderRecord record = header(1);
    // The folder id does not exist, so the insert breaks the messages foreign key.
    record.folder_id = 999;  // no such folder
    const auto failed = upsert_headers(store, record);
    // The store reports the SQLite constraint text unchanged inside a StoreError.
    EXPECT_EQ(failed, std::unexpected(StoreError::sqlite("FOREIGN KEY constraint failed")));
    EXPECT_EQ(query_text(store, "SELECT (SELECT count(*) FROM threads), (SELECT count(*) FROM messages), "
                                "(SELECT count(*) FROM messages_fts)"),
              "0|0|0");
    // No thread, message or full-text row is left behind, and the transaction is closed, so the
    // next write on this connection starts clean.
    EXPECT_FALSE(store.in_transaction());
}

// Shows how stored bodies replace the body column of the full-text row, while the subject, sender
// and recipient columns stay.
TEST_F(MessageTest, BodiesReplaceTheFullTextBody) {
    HeaderRecord record = header(1, "Rechnung");
    record.from = address("Anna", "anna@example.org");
    record.to = {address(std::nullopt, "bert@example.org")};
    record.snippet = "kurz";
    const auto id = stored(record);
    // Before any body is stored, body_cached succeeds with false and load_body succeeds with an
    // empty optional, rather than failing.
    EXPECT_FALSE(body_cached(store, id).value());
    EXPECT_EQ(load_body(store, id).value(), std::nullopt);

    ASSERT_TRUE(store_body(store, id, {"Erster Text", "<p>html</p>"}));
    // Sets raw by hand so the next store_body can be checked for leaving that column alone.
    exec_or_fail(store, "UPDATE message_bodies SET raw = 'raw'");
    // The second body has no HTML; load_body must give back exactly this pair, and not a mix with
    // the first body.
    ASSERT_TRUE(store_body(store, id, {"Zweiter Text", std::nullopt}));
    EXPECT_EQ(load_body(store, id).value(), (StoredBody{"Zweiter Text", std::nullopt}));
    EXPECT_TRUE(body_cached(store, id).value());
    EXPECT_EQ(query_text(store, "SELECT raw FROM message_bodies"), "raw");  // left alone
    // Replacing the body updates the one full-text row instead of adding another.
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM messages_fts"), 1);
    EXPECT_EQ(matches("zweiter"), std::vector{id});
    // The old plain text and the snippet are no longer indexed once a body is stored, and HTML is
    // never indexed.
    EXPECT_EQ(matches("erster OR kurz OR html").size(), 0U);
    EXPECT_EQ(matches("sender:anna AND recipients:bert AND subject:rechnung"), std::vector{id});

    // A body with only HTML leaves nothing to index in the body column; the subject still matches.
    ASSERT_TRUE(store_body(store, id, {std::nullopt, "<p>nur html</p>"}));
    EXPECT_EQ(matches("zweiter OR nur").size(), 0U);
    EXPECT_EQ(matches("rechnung"), std::vector{id});
}

TEST_F(MessageTest, FailedBodyStoreIsRolledBack) {
    // A missing message id fails on the message_bodies foreign key.
    EXPECT_EQ(store_body(store, 999, {"x", std::nullopt}).error(), StoreError::sqlite("FOREIGN KEY constraint failed"));

    const auto id = stored(header(1));
    // Makes cc_json unreadable. store_body rebuilds the full-text row from the recipients, so it
    // fails while parsing that JSON.
    exec_or_fail(store, "UPDATE messages SET cc_json = 'kaputt'");
    const auto failed = store_body(store, id, {"Text", std::nullopt});
    ASSERT_FALSE(failed);
    // The failure is reported as a JSON error, not a SQLite one.
    EXPECT_EQ(failed.error().kind, StoreErrorKind::Json);
    // The rollback leaves body_state at 0 and no body row.
    EXPECT_EQ(query_text(store, "SELECT body_state, (SELECT count(*) FROM message_bodies) FROM messages"), "0|0");
    // The full-text row from the header is kept as it was.
    EXPECT_EQ(matches("hallo"), std::vector{id});
}

TEST_F(MessageTest, FlagRefreshWritesOnlyChangedRowsWithExactlyTheGivenBits) {
    for (std::uint32_t uid = 1; uid <= 3; ++uid) stored(header(uid));
    // Uid 2 gets seen (1) plus a bit with no MessageFlags field, 32, so its stored value 33
    // differs from the seen-only value written later.
    exec_or_fail(store, "UPDATE messages SET flags = 1 | 32 WHERE uid = 2");  // a bit this build does not know
    // The trigger records each message row that an UPDATE really writes, so the test can check
    // that unchanged rows are skipped and not only that the count comes out right.
    exec_or_fail(store, "CREATE TABLE writes (uid INTEGER);"
                        "CREATE TRIGGER count_writes AFTER UPDATE ON messages BEGIN INSERT INTO writes VALUES (NEW.uid); END");
    const MessageFlags seen{.seen = true, .flagged = false, .answered = false, .draft = false, .deleted = false};
    // Uid 1 goes from 0 to 1, uid 2 from 33 to 1, uid 3 is already 0, and uid 77 does not exist in
    // the folder.
    const std::vector<UidFlags> updates{{1, seen}, {2, seen}, {3, MessageFlags{}}, {77, seen}};
    // The count is of changed messages only: the trigger's own rows do not add to it.
    EXPECT_EQ(update_flags_by_uid(store, inbox, updates), 2u);
    // Uid 2 ends as 1: the unknown bit 32 is dropped, because the given bits are written exactly.
    EXPECT_EQ(query_rows(store, "SELECT uid, flags FROM messages ORDER BY uid"),
              (std::vector<std::string>{"1|1", "2|1", "3|0"}));
    // Only uids 1 and 2 were written; the unchanged uid 3 and the missing uid 77 caused no UPDATE.
    EXPECT_EQ(query_rows(store, "SELECT uid FROM writes ORDER BY uid"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(update_flags_by_uid(store, inbox, updates), 0u) << "the same flags again change nothing";
    EXPECT_EQ(update_flags_by_uid(store, inbox, {}), 0u);
    // The uids are looked up only within the given folder, and the messages here live in INBOX.
    EXPECT_EQ(update_flags_by_uid(store, all_mail, updates), 0u);  // other folder: nothing matches
    // None of the last three calls wrote a row.
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM writes"), 2);
}

TEST_F(MessageTest, DeletionsTakeFullTextRowsAndReusedIdsFindOnlyTheirOwnWords) {
    const auto first = stored(header(1, "Alpha"));
    const auto second = stored(header(2, "Beta"));
    // Uid 99 does not exist; the deletion still succeeds and removes only uid 2.
    const std::vector<std::uint32_t> uids{2, 99};
    ASSERT_TRUE(delete_message_by_uid(store, inbox, uids));
    const auto reused = stored(header(3, "Gamma"));
    EXPECT_EQ(reused, second);  // the largest id went, so the database hands it out again
    EXPECT_EQ(matches("beta").size(), 0U);
    // The reused id finds only the new message's words, so the deleted message's full-text row
    // went with it.
    EXPECT_EQ(matches("gamma"), std::vector{reused});

    ASSERT_TRUE(delete_message(store, reused));
    // Deleting an id that no longer exists succeeds.
    ASSERT_TRUE(delete_message(store, reused));  // gone already: no failure
    // The id is handed out again, and neither old subject stays in the index.
    EXPECT_EQ(stored(header(4, "Delta")), reused);
    EXPECT_EQ(matches("gamma OR beta").size(), 0U);
    // The first message and its full-text row are untouched by the other deletions.
    EXPECT_EQ(matches("alpha"), std::vector{first});
}

TEST_F(MessageTest, FailedDeletionKeepsTheFullTextRow) {
    const auto id = stored(header(1, "Alpha"));
    // A trigger that aborts every delete on messages.
    exec_or_fail(store, "CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger's message comes back as a SQLite error.
    EXPECT_EQ(delete_message(store, id), std::unexpected(StoreError::sqlite("refused")));
    // The full-text row is kept, because it is removed only together with a successful message
    // deletion.
    EXPECT_EQ(matches("alpha"), std::vector{id});
}

TEST_F(MessageTest, FlagsOfOneMessageAndOfAWholeAccount) {
    const auto id = stored(header(1));
    HeaderRecord flagged = header(2);
    // Flagged, draft and deleted give 26 in the flags column, and 27 once seen is added.
    flagged.flags = MessageFlags{.seen = false, .flagged = true, .answered = false, .draft = true, .deleted = true};
    stored(flagged);
    HeaderRecord elsewhere = header(3);
    elsewhere.account_id = account_id(account_b);
    elsewhere.folder_id = other_inbox;
    stored(elsewhere);

    // Sets the seen bit on every message of the first account. Uid 1 goes from 0 to 1, uid 2 from
    // 26 to 27, and uid 3 in the second account stays 0.
    ASSERT_TRUE(mark_account_read(store, account_id(account_a)));
    EXPECT_EQ(query_rows(store, "SELECT uid, flags FROM messages ORDER BY uid"),
              (std::vector<std::string>{"1|1", "2|27", "3|0"}));
    // id + 1 is the flagged header, the next row stored after id.
    EXPECT_EQ(load_message_flags(store, id + 1).value(),
              (MessageFlags{.seen = true, .flagged = true, .answered = false, .draft = true, .deleted = true}));
    // 64 has no MessageFlags field, and 4 is answered.
    exec_or_fail(store, "UPDATE messages SET flags = 64 | 4 WHERE id = " + std::to_string(id));
    EXPECT_EQ(load_message_flags(store, id).value().bits(), 4);  // unknown bits are ignored

    // Writes exactly flagged, so the stored value is 2 and the answered bit set above is cleared.
    ASSERT_TRUE(set_message_flags(store, id, MessageFlags{.seen = false, .flagged = true, .answered = false,
                                                          .draft = false, .deleted = false}));
    EXPECT_EQ(query_int(store, "SELECT flags FROM messages WHERE id = " + std::to_string(id)), 2);
    // Setting or loading flags of a missing message is not_found, not a silent success.
    EXPECT_EQ(set_message_flags(store, 999, {}), std::unexpected(StoreError::not_found()));
    EXPECT_EQ(load_message_flags(store, 999), std::unexpected(StoreError::not_found()));
    // set_snippet on a missing id still succeeds.
    EXPECT_TRUE(set_snippet(store, 999, "x", true));
    // set_snippet also sets has_attachments, stored here as 1.
    ASSERT_TRUE(set_snippet(store, id, "Vorschau", true));
    EXPECT_EQ(query_text(store, "SELECT snippet, has_attachments FROM messages WHERE id = " + std::to_string(id)),
              "Vorschau|1");
}

TEST_F(MessageTest, LocationsAndMessagesWithoutBody) {
    HeaderRecord old = header(10);
    // An earlier date, so the ordering of messages_without_body can be checked.
    old.date = sys_days(2020y / 1 / 1);
    const auto old_id = stored(old);
    const auto new_id = stored(header(11));
    // This message gets a body below and so drops out of the messages without body.
    const auto cached = stored(header(12));
    ASSERT_TRUE(store_body(store, cached, {"x", std::nullopt}));

    // A location gives the account, the folder id, the folder path and the uid.
    EXPECT_EQ(load_message_location(store, new_id).value(),
              (MessageLocation{account_id(account_a), inbox, "INBOX", 11}));
    EXPECT_EQ(load_message_location(store, 999), std::unexpected(StoreError::not_found()));
    EXPECT_FALSE(body_cached(store, 999).value());
    // Only messages without a stored body are listed. Uid 11 has the later date and the higher
    // uid, so it comes first.
    EXPECT_EQ(messages_without_body(store, inbox, 40).value(),
              (std::vector<MessageUid>{{new_id, 11}, {old_id, 10}}));
    // The limit caps the list, and a limit of 0 gives an empty list.
    EXPECT_EQ(messages_without_body(store, inbox, 1).value().size(), 1U);
    EXPECT_EQ(messages_without_body(store, inbox, 0).value().size(), 0U);

    // Foreign keys are turned off so that an account id with no accounts row can be written at
    // all.
    exec_or_fail(store, "PRAGMA foreign_keys = OFF; UPDATE messages SET account_id = 'kaputt'");
    // A stored account id that cannot be read gives a corrupt-row error that names the value.
    EXPECT_EQ(display_text(load_message_location(store, new_id).error()), "corrupt row: account id kaputt");
}

}  // namespace
}  // namespace ombrelin::store::test
