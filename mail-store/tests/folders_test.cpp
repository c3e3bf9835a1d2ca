/*
 * Tests an account's folder rows: upserts that keep id, sync state and messages; the name list;
 * sync state with a full 64-bit modseq; listing order and unread/total counts; reset and prune,
 * which also clear full-text rows; and folder refs of missing or corrupt rows. The fixture adds
 * two accounts. Its helpers default to account a, use the path as the name, and read a's folders
 * in listing order.
 */
#include "store_fixture.hpp"

#include "mail_store/folders.hpp"

namespace ombrelin::store::test {
namespace {

using core::FolderRole;

class FolderTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        add_account_row(store, account_b, "bert@example.org");
    }
    // A null account means a; the result is unwrapped, so a failed upsert throws.
    std::int64_t upsert(const char* folder_path, FolderRole role = FolderRole::other,
                        const core::AccountId* account = nullptr) {
        return upsert_folder(store, account != nullptr ? *account : a, folder_path, folder_path, role).value();
    }
    std::vector<Folder> folders() { return list_folders(store, a).value(); }
    std::vector<std::string> listed_paths() {
        std::vector<std::string> paths;
        for (const Folder& folder : folders()) paths.push_back(folder.path);
        return paths;
    }
    const core::AccountId a = account_id(account_a);
    const core::AccountId b = account_id(account_b);
};

// Upserting a known path returns the same id and changes only the name. Sync state, the keywords
// column and the one unseen message survive, so unread and total are both 1. The same path under
// account b is a separate row.
TEST_F(FolderTest, UpsertKeepsIdStateAndMessagesAndRenames) {
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    ASSERT_TRUE(set_folder_sync_state(store, inbox, 7, 100, 123456789012345));
    exec_or_fail(store, "UPDATE folders SET keywords = 1");
    add_message_row(store, account_a, inbox, 1);

    EXPECT_EQ(upsert_folder(store, a, "INBOX", "Posteingang", FolderRole::inbox), inbox);
    EXPECT_NE(upsert("INBOX", FolderRole::inbox, &b), inbox);
    const auto listed = folders();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0], (Folder{.id = inbox, .account_id = a, .path = "INBOX", .name = "Posteingang",
                                  .role = FolderRole::inbox, .uidvalidity = 7, .uidnext = 100,
                                  .highest_modseq = 123456789012345U, .unread = 1, .total = 1}));
    EXPECT_EQ(query_text(store, "SELECT keywords, role FROM folders WHERE id = " + std::to_string(inbox)), "1|inbox");
}

// Lists only a's folders, without counts. Here "Gesendet" comes before INBOX, unlike list_folders,
// which puts the inbox first.
TEST_F(FolderTest, NamesAreTheAccountsRowsWithoutCounts) {
    const auto sent = upsert("Gesendet", FolderRole::sent);
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    upsert("INBOX", FolderRole::inbox, &b);
    add_message_row(store, account_a, inbox, 1);
    EXPECT_EQ(list_folder_names(store, a).value(),
              (std::vector<FolderName>{{sent, "Gesendet", "Gesendet", FolderRole::sent},
                                       {inbox, "INBOX", "INBOX", FolderRole::inbox}}));
}

// last_sync_at comes from the database clock as a 20-character UTC stamp between two readings of
// that clock, and a nullopt modseq is stored as NULL. -1 stored as modseq reads back as 2^64-1, so
// all its bits survive. An unknown folder id updates nothing and still succeeds.
TEST_F(FolderTest, SyncStateStoresTheDatabaseTimeAndAllSixtyFourBits) {
    const auto folder = upsert("INBOX");
    const auto before = query_text(store, "SELECT strftime('%Y-%m-%dT%H:%M:%SZ','now')");
    ASSERT_TRUE(set_folder_sync_state(store, folder, 4294967295U, 1, std::nullopt));
    const auto after = query_text(store, "SELECT strftime('%Y-%m-%dT%H:%M:%SZ','now')");
    const auto stamp = query_text(store, "SELECT last_sync_at FROM folders");
    EXPECT_EQ(stamp.size(), 20U);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(query_text(store, "SELECT highest_modseq FROM folders"), "NULL");

    ASSERT_TRUE(set_folder_sync_state(store, folder, 1, 2, -1));  // an unsigned value with its high bit set
    EXPECT_EQ(folders()[0].highest_modseq, 18446744073709551615U);
    EXPECT_EQ(folders()[0].uidvalidity, 1U);
    EXPECT_TRUE(set_folder_sync_state(store, 999, 1, 2, 3));  // no such folder: no failure
}

// Role folders come first in the order inbox, flagged, all, junk, trash. The others sort by
// lower-cased path, so "arbeit" < "arbeit/kunden" < "archive2". "Ärger" comes last because its
// first byte lies above every ASCII letter.
TEST_F(FolderTest, ListsInRoleOrderThenByLowerCasedPath) {
    upsert("Misc");
    upsert("INBOX", FolderRole::inbox);
    upsert("Trash", FolderRole::trash);
    upsert("Flagged", FolderRole::flagged);
    upsert("All", FolderRole::all);
    upsert("Junk", FolderRole::junk);
    upsert("Projects");
    upsert("archive2");
    upsert("Ärger");
    upsert("Arbeit");
    upsert("Arbeit/Kunden");
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"INBOX", "Flagged", "All", "Junk", "Trash", "Arbeit",
                                                        "Arbeit/Kunden", "archive2", "Misc", "Projects", "Ärger"}));
}

// Unread counts every message without bit 1, deleted ones included: UIDs 1 and 3 out of 3. An
// empty folder is listed with 0 and 0 instead of being dropped.
TEST_F(FolderTest, CountsIncludeDeletedMessagesAndEmptyFolders) {
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    const auto empty = upsert("Empty");
    add_message_row(store, account_a, inbox, 1, 16);    // unseen and deleted: still counted
    add_message_row(store, account_a, inbox, 2, 1);     // seen
    add_message_row(store, account_a, inbox, 3, 2);     // flagged, unseen
    for (const Folder& folder : folders()) {
        if (folder.id == inbox) {
            EXPECT_EQ(std::pair(folder.unread, folder.total), std::pair(2U, 3U));
        }
        if (folder.id == empty) {
            EXPECT_EQ(std::pair(folder.unread, folder.total), std::pair(0U, 0U));
        }
    }
}

// The row keeps its id, name, role, keywords and last_sync_at, but loses uidvalidity, uidnext,
// highest_modseq, its messages and their full-text rows.
TEST_F(FolderTest, ResetEmptiesTheFolderAndItsFullTextRows) {
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    ASSERT_TRUE(set_folder_sync_state(store, inbox, 7, 100, 5));
    const auto message = add_message_row(store, account_a, inbox, 1);
    // The full-text row takes the message id as its rowid.
    exec_or_fail(store, "INSERT INTO messages_fts (rowid, subject) VALUES (" + std::to_string(message) + ", 'Rechnung')");
    exec_or_fail(store, "UPDATE folders SET keywords = 1");

    ASSERT_TRUE(reset_folder(store, inbox));
    const Folder folder = folders()[0];
    EXPECT_EQ(folder.id, inbox);
    EXPECT_EQ(folder.name, "INBOX");
    EXPECT_EQ(folder.role, FolderRole::inbox);
    EXPECT_FALSE(folder.uidvalidity || folder.uidnext || folder.highest_modseq);
    EXPECT_EQ(std::pair(folder.unread, folder.total), std::pair(0U, 0U));
    EXPECT_EQ(query_text(store, "SELECT keywords, last_sync_at IS NOT NULL FROM folders"), "1|1");
    EXPECT_EQ(query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'rechnung'").size(), 0U);
}

// Deletes a's folders whose ids are not in keep and returns how many. The first call deletes "Old"
// with its message and full-text row, the second deletes nothing, and an empty keep list deletes
// both of the rest. Account b's INBOX stays throughout.
TEST_F(FolderTest, PruneRemovesWhatIsNotKeptWithItsMessagesAndFullTextRows) {
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    const auto old = upsert("Old");
    const auto gone = upsert("Gone");
    const auto other_account = upsert("INBOX", FolderRole::inbox, &b);
    const auto message = add_message_row(store, account_a, old, 1);
    exec_or_fail(store, "INSERT INTO messages_fts (rowid, subject) VALUES (" + std::to_string(message) + ", 'Rechnung')");

    const std::vector<std::int64_t> keep{inbox, gone};
    EXPECT_EQ(prune_folders(store, a, keep), 1U);
    EXPECT_EQ(prune_folders(store, a, keep), 0U);
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"INBOX", "Gone"}));
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM messages"), 0);
    EXPECT_EQ(query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'rechnung'").size(), 0U);

    EXPECT_EQ(prune_folders(store, a, {}), 2U);
    EXPECT_EQ(listed_paths().size(), 0U);
    EXPECT_EQ(load_folder_ref(store, other_account), (FolderRef{b, "INBOX", FolderRole::inbox}));
}

// The trigger's abort fails the whole prune and both folders remain, so the deletes run as one
// unit.
TEST_F(FolderTest, FailedPruneRemovesNothing) {
    upsert("INBOX", FolderRole::inbox);
    upsert("Old");
    exec_or_fail(store, "CREATE TRIGGER refuse BEFORE DELETE ON folders WHEN OLD.path = 'Old' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(prune_folders(store, a, {}), std::unexpected(StoreError::sqlite("refused")));
    EXPECT_EQ(listed_paths().size(), 2U);
}

// An unknown role text reads as other instead of failing, and a missing id is not_found. Foreign
// keys are switched off so an invalid account id can be stored at all; it then reads as corrupt,
// naming the stored text.
TEST_F(FolderTest, FolderRefsOfMissingAndCorruptRows) {
    const auto inbox = upsert("INBOX", FolderRole::inbox);
    exec_or_fail(store, "UPDATE folders SET role = 'mystery'");
    EXPECT_EQ(load_folder_ref(store, inbox), (FolderRef{a, "INBOX", FolderRole::other}));
    EXPECT_EQ(load_folder_ref(store, inbox + 1), std::unexpected(StoreError::not_found()));
    exec_or_fail(store, "PRAGMA foreign_keys = OFF; UPDATE folders SET account_id = 'nope'");
    EXPECT_EQ(load_folder_ref(store, inbox), std::unexpected(StoreError::corrupt("account id nope")));
}

}  // namespace
}  // namespace ombrelin::store::test
