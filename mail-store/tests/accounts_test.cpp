/*
 * Tests account storage on the shared store fixture. An upsert replaces an account row in place
 * without touching its folders. The list is ordered by sort order, then by address bytes, and an
 * unreadable column makes the whole list fail with an error of a specific kind. Deleting an
 * account removes its own rows across every per-account table and its full text entries, while
 * tables without an owner keep their rows. A deletion that fails must leave the full text rows in
 * place.
 */
#include "store_fixture.hpp"

#include "mail_store/accounts.hpp"
#include "mail_store/address_book.hpp"
#include "mail_store/attachments.hpp"
#include "mail_store/folders.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/privacy.hpp"
#include "mail_store/sync_state.hpp"

namespace ombrelin::store::test {
namespace {

// Builds a web.de account with fixed server settings; only the id, the email and the sort order
// vary.
Account account(const char* id, std::string email, std::int32_t sort_order = 0) {
    Account made;
    made.id = account_id(id);
    made.provider = core::Provider::web_de;
    made.address = {"Anna Berg", std::move(email)};
    made.username = "anna";
    made.auth = core::AuthKind::o_auth2;
    made.imap = {"imap.web.de", 993, core::Security::tls};
    made.smtp = {"smtp.web.de", 587, core::Security::start_tls};
    made.sort_order = sort_order;
    return made;
}

TEST_F(StoreTest, AccountsAreInsertedAndReplacedInPlace) {
    Account anna = account(account_a, "anna@web.de");
    ASSERT_TRUE(upsert_account(store, anna));
    // The expected text pins the column order and the JSON form of both server settings.
    EXPECT_EQ(query_text(store, "SELECT * FROM accounts"),
              std::string(account_a) + R"(|web_de|Anna Berg|anna@web.de|anna|o_auth2|)"
                                       R"({"host":"imap.web.de","port":993,"security":"tls"}|)"
                                       R"({"host":"smtp.web.de","port":587,"security":"start_tls"}|NULL|NULL|0)");
    // The folder is created before the second upsert, so the test can show that replacing the
    // account leaves its folders alone.
    const auto folder = upsert_folder(store, anna.id, "INBOX", "INBOX", core::FolderRole::inbox).value();

    anna.color = "#336699";
    anna.signature = "Grüße\nAnna";
    anna.address = {std::nullopt, "anna.berg@web.de"};
    anna.provider = core::Provider::custom;
    // This upsert changes the colour, signature, address and provider, and the listed account must
    // equal the struct field by field.
    ASSERT_TRUE(upsert_account(store, anna));
    EXPECT_EQ(list_accounts(store).value(), std::vector{anna});
    EXPECT_EQ(load_folder_ref(store, folder).value().path, "INBOX");  // the account's folders stay
}

TEST_F(StoreTest, AccountsListBySortOrderThenAddressBytes) {
    // "anna" has sort order -1 and comes first, though bytewise "Bert" (0x42) would sort before
    // "anna" (0x61); "Bert" sorts before "zoe" because 'B' is below 'z'.
    ASSERT_TRUE(upsert_account(store, account(account_a, "zoe@example.org")));
    ASSERT_TRUE(upsert_account(store, account(account_b, "Bert@example.org")));
    ASSERT_TRUE(upsert_account(store, account("00000000-0000-4000-8000-000000000001", "anna@example.org", -1)));
    const auto accounts = list_accounts(store).value();
    std::vector<std::string> emails;
    for (const Account& listed : accounts) emails.push_back(listed.address.email);
    EXPECT_EQ(emails, (std::vector<std::string>{"anna@example.org", "Bert@example.org", "zoe@example.org"}));
}

TEST_F(StoreTest, AccountRowsAreTrimmedAndUnreadableOnesFailTheList) {
    ASSERT_TRUE(upsert_account(store, account(account_a, "anna@web.de")));
    // Writes padded and blank values straight into the table; listing trims them, and a name of
    // only spaces comes back as no name.
    exec_or_fail(store, "UPDATE accounts SET name = '  ', email = ' anna@web.de '");
    const Account listed = list_accounts(store).value().front();
    EXPECT_EQ(listed.address, (core::Address{std::nullopt, "anna@web.de"}));

    struct Case {
        const char* change;
        StoreErrorKind kind;
    };
    // Each change breaks one column in a way upsert never writes: an unknown provider or auth
    // spelling, a port beyond 16 bits, a sort order one past the int32 maximum, and an id that is
    // not a UUID. The expected kind shows which layer rejects it.
    const Case cases[] = {
        {"provider = 'Gmail'", StoreErrorKind::Json},
        {"auth = 'oauth2'", StoreErrorKind::Json},
        {"imap_json = '{\"host\":\"x\",\"port\":99999,\"security\":\"tls\"}'", StoreErrorKind::Json},
        {"sort_order = 2147483648", StoreErrorKind::Sqlite},
        {"id = 'not-a-uuid'", StoreErrorKind::Corrupt},
    };
    for (const Case& c : cases) {
        // Each case starts from one fresh, valid row, so the listed change is the only difference.
        exec_or_fail(store, "PRAGMA foreign_keys = OFF; DELETE FROM accounts");
        ASSERT_TRUE(upsert_account(store, account(account_a, "anna@web.de")));
        exec_or_fail(store, std::string("UPDATE accounts SET ") + c.change);
        const auto accounts = list_accounts(store);
        ASSERT_FALSE(accounts) << c.change;
        EXPECT_EQ(accounts.error().kind, c.kind) << c.change;
    }
    // The last case's broken row stays in place, so the text of its error can be checked here.
    EXPECT_EQ(core::fmt_core_error(store_error_text(list_accounts(store).error())),
              "storage: corrupt row: account id not-a-uuid");
}

TEST_F(StoreTest, DeletingAnAccountTakesEverythingOfItsOwnAndNothingElse) {
    const Account anna = account(account_a, "anna@web.de");
    const Account bert = account(account_b, "bert@web.de");
    ASSERT_TRUE(upsert_account(store, anna));
    ASSERT_TRUE(upsert_account(store, bert));
    std::int64_t last_message = 0;
    // Bert's data is created first, so last_message, which is linked to the tag and the label
    // below, belongs to Anna.
    for (const Account* owner : {&bert, &anna}) {
        const auto folder = upsert_folder(store, owner->id, "INBOX", "INBOX", core::FolderRole::inbox).value();
        HeaderRecord record;
        record.account_id = owner->id;
        record.folder_id = folder;
        record.uid = 1;
        record.subject = owner == &anna ? "Geheimnis" : "Alltag";
        record.message_id = owner->address.email;
        last_message = upsert_headers(store, record).value();
        ASSERT_TRUE(store_body(store, last_message, {"Text", "<p>Text</p>"}));
        ASSERT_TRUE(replace_attachments(store, last_message, std::vector{StoredAttachment{}}));
        ASSERT_TRUE(enqueue_action(store, owner->id, "flag", flag_action_payload("\\Seen", "INBOX", true, 1)));
        ASSERT_TRUE(enqueue_outbox(store, owner->id, "a@b", std::vector<std::string>{"c@d"}, Bytes{1}));
    }
    // These links all point at Anna's message or Anna's account, while the tag and the setting row
    // belong to no account.
    exec_or_fail(store, "INSERT INTO tags (id, name, keyword, color) VALUES (1, 'Wichtig', '$label1', '#f00');"
                        "INSERT INTO message_tags (message_id, tag_id) VALUES (" + std::to_string(last_message) + ", 1);"
                        "INSERT INTO message_labels (message_id, label) VALUES (" + std::to_string(last_message) + ", 'x');"
                        "INSERT INTO pim_calendars (id, account_id, remote_id, name) VALUES (1, '" + account_a + "', 'c', 'K');"
                        "INSERT INTO pim_events (calendar_id, remote_id, start_ts, end_ts, data) VALUES (1, 'e', 0, 1, '{}');"
                        "INSERT INTO pim_contacts (account_id, remote_id, name, search, data) VALUES ('" + account_a +
                            "', 'p', 'P', 'p', '{}');"
                        "INSERT INTO settings (key, value) VALUES ('k', 'v')");
    ASSERT_TRUE(allow_remote_content(store, AllowScope::sender, "x@y"));
    ASSERT_TRUE(record_contact_use(store, "x@y", std::nullopt, false));

    ASSERT_TRUE(delete_account(store, anna.id));
    const char* per_account_tables[] = {"folders", "threads", "messages", "message_bodies", "attachments",
                                        "message_tags", "message_labels", "pending_actions", "outbox", "pim_calendars",
                                        "pim_events", "pim_contacts"};
    for (const char* table : per_account_tables) {
        // Bert's rows stay; the calendar tables and the tag links held Anna's only.
        const bool berts = std::string_view(table).starts_with("pim_") || std::string_view(table).starts_with("message_t") ||
                           std::string_view(table) == "message_labels";
        EXPECT_EQ(query_int(store, std::string("SELECT count(*) FROM ") + table), berts ? 0 : 1) << table;
    }
    // These tables are not kept per account, so each keeps its single row, the tag included, even
    // though its only link is gone.
    for (const char* table : {"tags", "remote_content_allow", "contacts", "settings"}) {
        EXPECT_EQ(query_int(store, std::string("SELECT count(*) FROM ") + table), 1) << table;
    }
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM messages_fts"), 1);
    // Anna's subject must be gone from the full text index as well, not only from the messages
    // table.
    EXPECT_EQ(query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'geheimnis'").size(), 0U);

    // A message that gets Anna's old id is found by its own words only.
    const auto folder = upsert_folder(store, bert.id, "Archiv", "Archiv", core::FolderRole::archive).value();
    HeaderRecord record;
    record.account_id = bert.id;
    record.folder_id = folder;
    record.uid = 5;
    record.subject = "Neu";
    // The new message reuses Anna's freed id, so any stale index entry under that id would show up
    // in the match below. The only hit, "1", is the message left from before the deletion.
    EXPECT_EQ(upsert_headers(store, record).value(), last_message);
    EXPECT_EQ(query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'geheimnis OR text'"),
              std::vector<std::string>{"1"});

    // A second deletion of the same account reports not_found.
    EXPECT_EQ(delete_account(store, anna.id), std::unexpected(StoreError::not_found()));
}

// A trigger aborts the delete on accounts; the index row must still be there afterwards, so
// clearing the full text entries must not outlast the failed deletion.
TEST_F(StoreTest, FailedAccountDeletionKeepsTheFullTextRows) {
    const Account anna = account(account_a, "anna@web.de");
    ASSERT_TRUE(upsert_account(store, anna));
    HeaderRecord record;
    record.account_id = anna.id;
    record.folder_id = upsert_folder(store, anna.id, "INBOX", "INBOX", core::FolderRole::inbox).value();
    record.subject = "Geheimnis";
    ASSERT_TRUE(upsert_headers(store, record));
    // RAISE(ABORT) fails the DELETE with the message 'refused', which comes back as a sqlite-kind
    // error.
    exec_or_fail(store, "CREATE TRIGGER refuse BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(delete_account(store, anna.id), std::unexpected(StoreError::sqlite("refused")));
    EXPECT_EQ(query_rows(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'geheimnis'").size(), 1U);
}

}  // namespace
}  // namespace ombrelin::store::test
