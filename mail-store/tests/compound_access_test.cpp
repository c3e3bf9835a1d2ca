/*
 * Tests the calls that bundle several reads or writes behind a SharedStore: the sidebar summary,
 * account and folder-by-role lookups, local changes with their queued actions, and outbox entries
 * that update contacts. Each test gets a new database file in a temporary directory with two
 * accounts and shared server settings. The fixture's helpers run every write through with_cache
 * and unwrap the result, so a failing step throws inside the test.
 */
#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"

namespace ombrelin::store::test {
namespace {

using core::FolderRole;

// The file is filled through a plain Connection and only then moved into the SharedStore.
class CompoundAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection connection = open_or_fail(path);
        add_account_row(connection, account_a);
        add_account_row(connection, account_b, "bert@example.org");
        // There is no WHERE, so both accounts get the same IMAP and SMTP settings.
        exec_or_fail(connection, R"(UPDATE accounts SET imap_json = '{"host":"imap.example.org","port":993,"security":"tls"}', )"
                                 R"(smtp_json = '{"host":"smtp.example.org","port":465,"security":"tls"}')");
        shared.emplace(std::move(connection));
    }
    template <class Step>
    auto run(Step&& step) {
        return with_cache(*shared, std::forward<Step>(step)).value();
    }
    // Path and name are both folder_path; returns the folder's row id.
    std::int64_t folder(const core::AccountId& account, const char* folder_path, FolderRole role) {
        return run([&](Connection& c) { return upsert_folder(c, account, folder_path, folder_path, role); });
    }
    // Only account, folder, UID and raw flag bits are set; returns the message row id.
    std::int64_t message(const core::AccountId& account, std::int64_t folder_id, std::uint32_t uid,
                         std::int64_t flags = 0) {
        HeaderRecord record;
        record.account_id = account;
        record.folder_id = folder_id;
        record.uid = uid;
        record.flags = MessageFlags::from_bits(flags);
        return run([&](Connection& c) { return upsert_headers(c, record); });
    }
    std::vector<std::string> rows(const std::string& sql) {
        return run([&](Connection& c) -> std::expected<std::vector<std::string>, StoreError> {
            return query_rows(c, sql);
        });
    }

    ombrelin::testing::TempDir dir{"ombrelin-store"};
    std::filesystem::path path = dir / "ombrelin.db";
    const core::AccountId a = account_id(account_a);
    const core::AccountId b = account_id(account_b);
    // Kept optional because the SharedStore can only be built in SetUp, after the file is filled.
    std::optional<SharedStore> shared;
};

// Account a's inbox unread is 3: UIDs 1, 2 (bit 16, hidden but counted) and 3 in the second inbox.
// UID 5 has bit 1 and UID 4 is in Sent. The unified count is also 3, since b has no messages.
// Flagged counts UIDs 4 and 5, which carry bit 2, and pending is b's one outbox entry.
TEST_F(CompoundAccessTest, SidebarCountsOneStateOfTheStore) {
    const auto empty = with_cache_sidebar(*shared).value();
    EXPECT_EQ(empty.accounts.size(), 2U);
    EXPECT_EQ(empty.unified_unread, 0U);

    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    const auto second_inbox = folder(a, "Other/INBOX", FolderRole::inbox);
    const auto sent = folder(a, "Sent", FolderRole::sent);
    folder(b, "Archive", FolderRole::archive);
    message(a, inbox, 1);
    message(a, inbox, 2, 16);  // hidden, still counted
    message(a, second_inbox, 3);
    message(a, sent, 4, 2);
    message(a, inbox, 5, 1 | 2);
    run([&](Connection& c) { return enqueue_outbox(c, b, "bert@example.org", {}, {}); });

    const auto sidebar = with_cache_sidebar(*shared).value();
    ASSERT_EQ(sidebar.accounts.size(), 2U);
    EXPECT_EQ(sidebar.accounts[0].account.id, a);
    EXPECT_EQ(sidebar.accounts[0].folders.size(), 3U);
    EXPECT_EQ(sidebar.accounts[0].inbox_unread, 3U);
    EXPECT_EQ(sidebar.accounts[1].inbox_unread, 0U);
    EXPECT_EQ(sidebar.unified_unread, 3U);
    EXPECT_EQ(sidebar.flagged, 2U);
    EXPECT_EQ(sidebar.pending, 1U);
}

// The archive lookup falls back to the folder with role all, then prefers a real archive folder
// once one exists. With two trash folders it picks "A-Trash", the first created and first by path.
// Sent has no fallback.
TEST_F(CompoundAccessTest, LookupsFindTheRecordOrSayWhatIsMissing) {
    EXPECT_EQ(find_account(*shared, b).value().address.email, "bert@example.org");
    const auto unknown = account_id("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(find_account(*shared, unknown).error(),
              core::CoreError::not_found("account 11111111-2222-4333-8444-555555555555"));

    // The not_found text is the user-facing German message naming the role.
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::archive).error(),
              core::CoreError::not_found("Kein Ordner für „archive“ in diesem Konto"));
    const auto all = folder(a, "[Gmail]/All", FolderRole::all);
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::archive).value(), (FolderPath{all, "[Gmail]/All"}));
    const auto archive = folder(a, "Archive", FolderRole::archive);
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::archive).value(), (FolderPath{archive, "Archive"}));
    const auto trash = folder(a, "A-Trash", FolderRole::trash);
    folder(a, "B-Trash", FolderRole::trash);
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::trash).value(), (FolderPath{trash, "A-Trash"}));
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::sent).error(),
              core::CoreError::not_found("Kein Ordner für „sent“ in diesem Konto"));
}

// Each call changes local rows and queues a pending action with a JSON payload. The flag action is
// then marked failed once, giving one attempt and the IMAP text. The two keyword calls, add then
// remove, leave one action, the removal, and no message_tags row.
TEST_F(CompoundAccessTest, LocalChangesComeWithTheirQueuedActions) {
    const auto inbox = folder(a, "INBOX", FolderRole::inbox);
    const auto flagged_view = folder(a, "Starred", FolderRole::flagged);
    const auto moved = message(a, inbox, 7);
    const auto kept = message(a, inbox, 8);

    const auto action = with_cache_queue_flag(*shared, kept, a, "INBOX", 8, core::FlagKind::flagged, true);
    ASSERT_TRUE(action);
    ASSERT_TRUE(with_cache_queue_move(*shared, a, "INBOX", 7, "Archive", moved));
    const auto folders = with_cache_list_folders_2(*shared, a).value();
    ASSERT_TRUE(with_cache_queue_seen_all(*shared, a, folders));
    const auto tag = with_cache_insert_tag(*shared, "Privat", std::nullopt).value();
    ASSERT_TRUE(with_cache_queue_keyword(*shared, kept, tag.id, true, false, a, "INBOX", 8, tag.keyword));
    ASSERT_TRUE(with_cache_queue_keyword(*shared, kept, tag.id, false, true, a, "INBOX", 8, tag.keyword));
    ASSERT_TRUE(with_cache_record_action_failure(*shared, *action, "IMAP: NO [CANNOT] nope"));

    EXPECT_EQ(rows("SELECT kind || ' ' || payload || ' ' || attempts || ' ' || COALESCE(last_error, '-') "
                   "FROM pending_actions ORDER BY id"),
              (std::vector<std::string>{
                  R"(flag {"flag":"\\Flagged","folder":"INBOX","on":true,"uids":[8]} 1 IMAP: NO [CANNOT] nope)",
                  R"(move {"folder":"INBOX","target":"Archive","uids":[7]} 0 -)",
                  R"(seen_all {"folder":"INBOX","uids":[]} 0 -)",
                  R"(keyword {"folder":"INBOX","keyword":"Privat","on":false,"uids":[8]} 0 -)",
              }));
    // The moved message is gone. Kept has flags 3: bit 2 from the queued flag plus bit 1 from
    // seen_all.
    EXPECT_EQ(rows("SELECT id || ':' || flags FROM messages"),
              std::vector<std::string>{std::to_string(kept) + ":3"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM message_tags"), std::vector<std::string>{"0"});
    (void)flagged_view;
}

// Recipients from to, cc and bcc are matched to contacts without case. Anna appears in to and
// again as ANNA in bcc, so she is counted twice and keeps the name from to; carl has no name and a
// count of 1. The recorded failure raises attempts to 1 and keeps the error text.
TEST_F(CompoundAccessTest, OutboxEntryCountsEveryRecipientAsSent) {
    const std::vector<core::Address> to{{.name = "Anna", .email = "anna@example.org"}};
    const std::vector<core::Address> cc{{.name = std::nullopt, .email = "carl@example.org"}};
    const std::vector<core::Address> bcc{{.name = std::nullopt, .email = "ANNA@example.org"}};
    const std::vector<std::string> envelope{"anna@example.org", "carl@example.org"};
    const std::vector<std::uint8_t> bytes{'h', 'i'};
    const auto entry = with_cache_enqueue_outbox(*shared, a, to, cc, bcc, "me@example.org", envelope, bytes);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(with_cache_record_outbox_failure(*shared, *entry, "SMTP: 550 rejected"));
    EXPECT_EQ(rows("SELECT email || ' ' || COALESCE(name, '-') || ' ' || times_sent FROM contacts ORDER BY email"),
              (std::vector<std::string>{"anna@example.org Anna 2", "carl@example.org - 1"}));
    EXPECT_EQ(rows("SELECT attempts || ' ' || last_error FROM outbox"),
              std::vector<std::string>{"1 SMTP: 550 rejected"});
}

}  // namespace
}  // namespace ombrelin::store::test
