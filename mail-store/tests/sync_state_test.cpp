// The queue of pending server actions and the outbox.

#include "store_fixture.hpp"

#include "mail_store/sync_state.hpp"

namespace ombrelin::store::test {
namespace {

using namespace std::chrono;

// Arguments are in ActionPayload's member order (folder, target, keyword, flag, on, uids), so the
// expected values read positionally.
ActionPayload payload(std::string folder, std::string target, std::string keyword, std::string flag, bool on,
                      std::vector<std::uint32_t> uids) {
    return {std::move(folder), std::move(target), std::move(keyword), std::move(flag), on, std::move(uids)};
}

// Two accounts exist so that per-account listing can show it leaves the other account's rows out.
class QueueTest : public StoreTest {
protected:
    // The clock is set to 12.999 seconds, yet the rows expect "10:11:12Z", so stored times drop
    // the fraction rather than round it up.
    void SetUp() override {
        add_account_row(store, account_a);
        add_account_row(store, account_b, "bert@example.org");
        // 3 February 2025, 10:11:12.999 UTC
        store.set_clock([] { return system_clock::time_point(sys_days(2025y / 2 / 3) + 10h + 11min + 12999ms); });
    }
    // Parsed from the same text as the account rows, so the ids match what the rows hold.
    const core::AccountId a = account_id(account_a);
    const core::AccountId b = account_id(account_b);
};

TEST_F(QueueTest, PayloadsAreStoredCompactWithMembersInNameOrder) {
    struct Case {
        const char* kind;
        nlohmann::json payload;
        const char* text;
    };
    // The expected texts have members in name order and no spaces; 4294967295 is the largest
    // uint32, and the quote and tab in the folder name stay JSON escapes.
    const Case cases[] = {
        {"flag", flag_action_payload("\\Flagged", "Archive", false, 7),
         R"({"flag":"\\Flagged","folder":"Archive","on":false,"uids":[7]})"},
        {"move", move_action_payload("INBOX", "Papierkorb", 4294967295U),
         R"({"folder":"INBOX","target":"Papierkorb","uids":[4294967295]})"},
        {"delete", delete_action_payload("Entwürfe", 3), R"({"folder":"Entwürfe","uids":[3]})"},
        {"keyword", keyword_action_payload("INBOX", "$label1", true, 12),
         R"({"folder":"INBOX","keyword":"$label1","on":true,"uids":[12]})"},
        {"seen_all", seen_all_action_payload("Ordner \"A\"\t/B"), R"({"folder":"Ordner \"A\"\t/B","uids":[]})"},
    };
    // Cases are queued in array order, so ordering by id lines each row up with its case.
    for (const Case& c : cases) ASSERT_TRUE(enqueue_action(store, a, c.kind, c.payload));
    const auto rows = query_rows(store, "SELECT kind, payload, created_at, attempts, last_error FROM pending_actions ORDER BY id");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A new row has 0 attempts, a NULL last_error, and the clock's time cut to whole seconds.
        EXPECT_EQ(rows[i], std::string(cases[i].kind) + "|" + cases[i].text + "|2025-02-03T10:11:12Z|0|NULL");
    }
}

TEST_F(QueueTest, ActionsComeBackPerAccountInQueueOrderWithTheirFailures) {
    const auto first = enqueue_action(store, a, "flag", flag_action_payload("\\Seen", "INBOX", true, 1));
    const auto other = enqueue_action(store, b, "delete", delete_action_payload("INBOX", 2));
    // The kind "anything" with an empty object is accepted, so kinds are not checked against a
    // fixed set.
    const auto second = enqueue_action(store, a, "anything", nlohmann::json::object());
    ASSERT_TRUE(first && other && second);
    EXPECT_LT(*first, *second);
    ASSERT_TRUE(record_action_failure(store, *first, "network: timeout"));
    // Two failures give 2 attempts, and last_error keeps only the latest text.
    ASSERT_TRUE(record_action_failure(store, *first, "network: refused"));

    // Account b's delete is left out, so only account a's two actions come back, in queue order.
    const auto actions = pending_actions_for(store, a);
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 2U);
    EXPECT_EQ((*actions)[0].id, *first);
    EXPECT_EQ((*actions)[0].attempts, 2U);
    EXPECT_EQ(read_action_payload((*actions)[0].payload),
              payload("INBOX", "", "", "\\Seen", true, {1}));
    EXPECT_EQ((*actions)[1].kind, "anything");
    EXPECT_EQ(query_text(store, "SELECT last_error FROM pending_actions WHERE id = " + std::to_string(*first)),
              "network: refused");

    ASSERT_TRUE(delete_action(store, *first));
    // Deleting an id that is already gone still succeeds.
    ASSERT_TRUE(delete_action(store, *first));  // already gone: no failure
    // Recording a failure for an id that does not exist succeeds and changes nothing; the list
    // below still holds one action.
    ASSERT_TRUE(record_action_failure(store, 999, "x"));
    EXPECT_EQ(pending_actions_for(store, a)->size(), 1U);
    // An unknown account yields an empty list rather than an error.
    EXPECT_EQ(pending_actions_for(store, account_id("00000000-0000-4000-8000-000000000000"))->size(), 0U);
}

TEST_F(QueueTest, PayloadReaderTakesDefaultsForMissingOrMistypedMembers) {
    struct Case {
        const char* json;
        ActionPayload read;
    };
    // A non-object, or members of the wrong type, fall back to defaults; a uids list with a
    // negative entry, 4294967296 (one past the uint32 range) or 2.5 is dropped as a whole; the
    // unknown member "x" is ignored.
    const Case cases[] = {
        {"{}", {}},
        {"[1,2]", {}},
        {R"({"folder":5,"flag":null,"on":"no","uids":"7"})", {}},
        {R"({"on":false,"uids":[1,-2]})", payload("", "", "", "\\Seen", false, {})},
        {R"({"uids":[1,4294967296]})", {}},
        {R"({"uids":[1,2.5]})", {}},
        {R"({"folder":"A","target":"B","keyword":"k","flag":"\\Flagged","on":true,"uids":[3,4],"x":1})",
         payload("A", "B", "k", "\\Flagged", true, {3, 4})},
    };
    // The JSON text is appended to any failure message, so the failing case can be seen.
    for (const Case& c : cases) EXPECT_EQ(read_action_payload(nlohmann::json::parse(c.json)), c.read) << c.json;
}

TEST_F(QueueTest, UnreadablePayloadFailsTheListAndUnknownAccountsAreRefused) {
    // Raw SQL stores a payload that is not JSON, which enqueue_action could not write.
    exec_or_fail(store, std::string("INSERT INTO pending_actions (account_id, kind, payload, created_at) VALUES ('") +
                            account_a + "', 'flag', '{not json', 'x')");
    const auto actions = pending_actions_for(store, a);
    ASSERT_FALSE(actions);
    // One unreadable row fails the whole list with the Json kind, not just that row.
    EXPECT_EQ(actions.error().kind, StoreErrorKind::Json);

    // An account id with no row in accounts is refused by SQLite's foreign key check.
    const auto unknown = enqueue_action(store, account_id("00000000-0000-4000-8000-000000000000"), "flag", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), StoreError::sqlite("FOREIGN KEY constraint failed"));
}

TEST_F(QueueTest, OutboxKeepsTheMessageAndItsEnvelope) {
    // The bytes 0xc3 0xa4 and the CRLF check that the message is kept byte for byte, as a blob.
    const Bytes message{'S', 'u', 'b', 'j', 'e', 'c', 't', ':', ' ', 0xc3, 0xa4, '\r', '\n'};
    // The repeated recipient is kept, in order.
    const std::vector<std::string> to{"bert@example.org", "carla@example.org", "bert@example.org"};
    const auto first = enqueue_outbox(store, a, "anna@example.org", to, message);
    // An empty recipient list and an empty message are both accepted.
    const auto second = enqueue_outbox(store, b, "bert@example.org", {}, Bytes{});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(query_text(store, "SELECT recipients, created_at, typeof(rfc822) FROM outbox WHERE id = " +
                                    std::to_string(*first)),
              R"({"from":"anna@example.org","to":["bert@example.org","carla@example.org","bert@example.org"]})"
              "|2025-02-03T10:11:12Z|blob");
    // One failure gives 1 attempt and keeps "SMTP 451" as the last error.
    ASSERT_TRUE(record_outbox_failure(store, *first, "SMTP 451"));

    // With nullopt, every account's entries come back, in id order here.
    const auto all = outbox_entries(store, std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U);
    EXPECT_EQ((*all)[0], (OutboxEntry{.id = *first, .account_id = a, .rfc822 = message, .from = "anna@example.org",
                                      .to = to, .attempts = 1, .last_error = "SMTP 451"}));
    EXPECT_EQ((*all)[1], (OutboxEntry{.id = *second, .account_id = b, .rfc822 = {}, .from = "bert@example.org",
                                      .to = {}, .attempts = 0, .last_error = std::nullopt}));
    const auto only_b = outbox_entries(store, b);
    ASSERT_TRUE(only_b);
    ASSERT_EQ(only_b->size(), 1U);
    EXPECT_EQ(only_b->front().id, *second);

    // Both rows count as waiting before any is delivered.
    EXPECT_EQ(outbox_count(store), 2U);
    // A delivered row stays listed for its Sent copy but no longer counts as waiting to be sent.
    ASSERT_TRUE(mark_outbox_delivered(store, *second));
    const auto delivered = outbox_entries(store, b);
    ASSERT_TRUE(delivered);
    ASSERT_EQ(delivered->size(), 1U);
    EXPECT_TRUE(delivered->front().delivered);
    EXPECT_EQ(outbox_count(store), 1U);
    ASSERT_TRUE(delete_outbox_entry(store, *first));
    // Deleting the same entry twice succeeds both times.
    ASSERT_TRUE(delete_outbox_entry(store, *first));
    EXPECT_EQ(outbox_count(store), 0U);
}

TEST_F(QueueTest, OutboxRowsThatCannotBeReadFailTheList) {
    struct Case {
        std::string rfc822;
        std::string recipients;
        std::optional<StoreErrorKind> failure;  // none: the row reads, with an empty sender
    };
    // A missing or non-string "from" still reads, as an empty sender; a missing, null or badly
    // typed "to", or JSON that is not an object, gives Json; a text rfc822 value gives Sqlite.
    const Case cases[] = {
        {"X'00'", R"('{"to":[]}')", std::nullopt},
        {"X'00'", R"('{"from":7,"to":["x"]}')", std::nullopt},
        {"X'00'", R"('{"from":"a"}')", StoreErrorKind::Json},
        {"X'00'", R"('{"from":"a","to":null}')", StoreErrorKind::Json},
        {"X'00'", R"('{"from":"a","to":[1]}')", StoreErrorKind::Json},
        {"X'00'", R"('["a"]')", StoreErrorKind::Json},
        {"X'00'", "'not json'", StoreErrorKind::Json},
        {"'text, not a blob'", R"('{"from":"a","to":[]}')", StoreErrorKind::Sqlite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipients + " " + c.rfc822);
        // Clearing the outbox first makes each case's row the only one, so front() is that row.
        exec_or_fail(store, std::string("DELETE FROM outbox; INSERT INTO outbox (account_id, rfc822, recipients, "
                                        "created_at) VALUES ('") +
                                account_a + "', " + c.rfc822 + ", " + c.recipients + ", 'x')");
        const auto entries = outbox_entries(store, std::nullopt);
        if (!c.failure) {
            ASSERT_TRUE(entries);
            EXPECT_EQ(entries->front().from, "");
        } else {
            ASSERT_FALSE(entries);
            EXPECT_EQ(entries.error().kind, *c.failure);
        }
    }
    // Turning foreign keys off on this connection lets an account id that is not a UUID be stored.
    exec_or_fail(store, "PRAGMA foreign_keys = OFF; DELETE FROM outbox;"
                        "INSERT INTO outbox (account_id, rfc822, recipients, created_at) VALUES ('not-a-uuid', X'00', "
                        "'{\"from\":\"a\",\"to\":[]}', 'x')");
    const auto corrupt = outbox_entries(store, std::nullopt);
    ASSERT_FALSE(corrupt);
    // The error text names the unreadable account id.
    EXPECT_EQ(display_text(corrupt.error()), "corrupt row: account id not-a-uuid");
}

}  // namespace
}  // namespace ombrelin::store::test
