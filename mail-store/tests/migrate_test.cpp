// Opening the database file: settings, the schema of a new file, migrations of older files, files
// of newer versions, failed steps, and the file modes.

#include "migrate_steps.hpp"
#include "store_fixture.hpp"

#include "mail_store/migrate.hpp"

#include <sys/stat.h>


namespace ombrelin::store::test {
namespace {

// Reads the reference schema dump that schema_dump output is compared with, for new, reopened and
// migrated files.
std::string expected_schema() { return ombrelin::testing::read_file(OMBRELIN_STORE_TEST_DATA "/schema_v6.txt"); }

// A file as an earlier release left it: the steps up to `version`, and data of that version.
void write_file_at_version(const std::filesystem::path& path, std::int64_t version) {
    // Uses a bare Connection instead of open_store, so the file stops at the given version and is
    // not migrated further.
    auto connection = Connection::open(path);
    ASSERT_TRUE(connection);
    exec_or_fail(*connection, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON");
    // Applies the migration steps up to the version and checks that user_version records it.
    ASSERT_TRUE(run_migrations_up_to(*connection, version));
    ASSERT_EQ(read_schema_version(*connection), version);
    // Version 0 has no tables, so there is nothing to fill.
    if (version == 0) return;
    // One row for each table that exists from version 1 on, with fixed ids. Message 11 and
    // full-text rowid 11 must agree so the match for "liebe" finds the message after migration,
    // and folder 7 and thread 3 are referenced by the message.
    exec_or_fail(*connection, R"sql(
        INSERT INTO accounts (id, provider, name, email, username, auth, imap_json, smtp_json)
        VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', 'custom', 'Anna', 'anna@example.org', 'anna', 'password',
                '{"host":"imap.example.org","port":993,"security":"tls"}',
                '{"host":"smtp.example.org","port":465,"security":"tls"}');
        INSERT INTO folders (id, account_id, path, name, role, uidvalidity, uidnext, highest_modseq)
        VALUES (7, '0f8fad5b-d9cb-469f-a165-70867728950e', 'INBOX', 'Posteingang', 'inbox', 1, 2, 77);
        INSERT INTO threads (id, account_id, subject) VALUES (3, '0f8fad5b-d9cb-469f-a165-70867728950e', 'Hallo');
        INSERT INTO messages (id, account_id, folder_id, thread_id, uid, message_id, subject, date, flags)
        VALUES (11, '0f8fad5b-d9cb-469f-a165-70867728950e', 7, 3, 1, 'm1@example.org', 'Hallo',
                '2024-05-01T10:20:30Z', 1);
        INSERT INTO messages_fts (rowid, subject, sender, recipients, body) VALUES (11, 'Hallo', NULL, '', 'Liebe Grüße');
        INSERT INTO message_bodies (message_id, text_plain) VALUES (11, 'Grüße');
        INSERT INTO pending_actions (account_id, kind, payload, created_at)
        VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', 'flag', '{}', '2024-05-01T10:20:30Z');
        INSERT INTO contacts (email, times_seen) VALUES ('bert@example.org', 2);
        INSERT INTO outbox (account_id, rfc822, recipients, created_at)
        VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', X'00', '{"from":"a@b","to":["c@d"]}', '2024-05-01T10:20:30Z');
    )sql");
    // The calendar tables exist from version 3 on.
    if (version >= 3) {
        exec_or_fail(*connection, R"sql(
            INSERT INTO pim_calendars (id, account_id, remote_id, name) VALUES (5, '0f8fad5b-d9cb-469f-a165-70867728950e', 'c1', 'Privat');
            INSERT INTO pim_events (calendar_id, remote_id, start_ts, end_ts, data) VALUES (5, 'e1', 0, 60, '{}');
        )sql");
    }
    // Version 4 adds the folder keywords column and the tag tables; this data is used to show that
    // a file already at 4 keeps its folder state.
    if (version >= 4) {
        exec_or_fail(*connection, R"sql(
            UPDATE folders SET keywords = 1 WHERE id = 7;
            INSERT INTO tags (id, name, keyword, color) VALUES (1, 'Wichtig', '$label1', '#f00');
            INSERT INTO message_tags (message_id, tag_id) VALUES (11, 1);
        )sql");
    }
}

// A new file gets the current schema, its version number and the connection settings, checked on
// the store that the fixture opened.
TEST_F(StoreTest, NewFileGetsTheCurrentSchemaAndSettings) {
    EXPECT_EQ(schema_dump(store), expected_schema());
    EXPECT_EQ(query_int(store, "PRAGMA user_version"), current_schema_version);
    EXPECT_EQ(query_text(store, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(store, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(query_int(store, "PRAGMA foreign_keys"), 1);
    // A negative cache size counts KiB, so -16384 is 16384 KiB.
    EXPECT_EQ(query_int(store, "PRAGMA cache_size"), -16384);  // 16 MB
    // SQLite waits up to 5000 ms for a lock before it reports the database as busy.
    EXPECT_EQ(query_int(store, "PRAGMA busy_timeout"), 5000);
}

// Reopening a current file keeps both its rows and its schema.
TEST_F(StoreTest, ReopeningACurrentFileChangesNothing) {
    exec_or_fail(store, "INSERT INTO settings (key, value) VALUES ('k', 'v')");
    store = open_or_fail(path);
    EXPECT_EQ(schema_dump(store), expected_schema());
    EXPECT_EQ(query_text(store, "SELECT value FROM settings"), "v");
}

// The list indexes are replaced by indexes of former names. Reopening at the current version still
// drops these and recreates the current ones, so the dump matches again.
TEST_F(StoreTest, ReopeningAFileWithFormerListIndexesReplacesThem) {
    exec_or_fail(store, "DROP INDEX messages_date_list; DROP INDEX messages_flagged_date_list; "
                        "CREATE INDEX messages_date ON messages (date); "
                        "CREATE INDEX messages_flagged_date ON messages (date) WHERE flags & 2 = 2; "
                        "CREATE INDEX messages_flagged_list ON messages (date, id, flags) WHERE flags & 2 = 2");
    store = open_or_fail(path);
    EXPECT_EQ(schema_dump(store), expected_schema());
}

// Each earlier version gets its own temporary folder and file, which is opened with open_store and
// checked for schema and data.
TEST(Migrations, BringEveryEarlierVersionToTheCurrentOneAndKeepTheData) {
    for (std::int64_t version = 0; version < current_schema_version; ++version) {
        SCOPED_TRACE("from version " + std::to_string(version));
        ombrelin::testing::TempDir dir("ombrelin-store");
        write_file_at_version(dir / "ombrelin.db", version);
        Connection store = open_or_fail(dir / "ombrelin.db");

        EXPECT_EQ(query_int(store, "PRAGMA user_version"), current_schema_version);
        EXPECT_EQ(schema_dump(store), expected_schema());
        // A version 0 file has no data to check, only the schema.
        if (version == 0) continue;
        EXPECT_EQ(query_text(store, "SELECT name, email FROM accounts"), "Anna|anna@example.org");
        // Body rows from earlier versions get a NULL raw column.
        EXPECT_EQ(query_text(store, "SELECT m.subject, t.subject, b.text_plain, b.raw IS NULL FROM messages m "
                                    "JOIN threads t ON t.id = m.thread_id JOIN message_bodies b ON b.message_id = m.id"),
                  "Hallo|Hallo|Grüße|1");
        EXPECT_EQ(query_text(store, "SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'liebe'"), "11");
        EXPECT_EQ(query_int(store, "SELECT count(*) FROM pending_actions"), 1);
        EXPECT_EQ(query_text(store, "SELECT times_seen FROM contacts"), "2");
        // Rows of earlier versions were never accepted by a server: they are still to be sent.
        EXPECT_EQ(query_text(store, "SELECT attempts, delivered FROM outbox"), "0|0");
        // Step 4 makes every folder fetch all flags once; a file that already had it keeps its state.
        EXPECT_EQ(query_text(store, "SELECT uidvalidity, uidnext, highest_modseq, keywords FROM folders"),
                  version < 4 ? "1|2|NULL|0" : "1|2|77|1");
        // Calendars of version 3 gain a hidden column that defaults to 0.
        if (version >= 3) {
            EXPECT_EQ(query_text(store, "SELECT name, hidden FROM pim_calendars"), "Privat|0");
            EXPECT_EQ(query_int(store, "SELECT count(*) FROM pim_events"), 1);
        }
        if (version >= 4) {
            EXPECT_EQ(query_int(store, "SELECT count(*) FROM message_tags"), 1);
        }
    }
}

// Files whose version is above the current one, or negative, are opened without any change.
TEST(Migrations, LeaveFilesOfNewerAndNegativeVersionsAlone) {
    // current_schema_version + 1 and 42 are both above the current version, and -1 is below zero.
    for (const std::int64_t version : {current_schema_version + 1, std::int64_t{42}, std::int64_t{-1}}) {
        SCOPED_TRACE("version " + std::to_string(version));
        ombrelin::testing::TempDir dir("ombrelin-store");
        {
            auto connection = Connection::open(dir / "ombrelin.db");
            ASSERT_TRUE(connection);
            // A negative version gets no tables, since only steps up to 0 run; newer versions get
            // the current schema under the higher number. The scope closes the connection before
            // open_store opens the file.
            ASSERT_TRUE(run_migrations_up_to(*connection, version < 0 ? 0 : current_schema_version));
            exec_or_fail(*connection, "PRAGMA user_version = " + std::to_string(version));
        }
        Connection store = open_or_fail(dir / "ombrelin.db");
        // user_version stays as written, so open_store did not migrate the file.
        EXPECT_EQ(query_int(store, "PRAGMA user_version"), version);
        // Not even the lookup index is added to a schema this build does not know.
        EXPECT_EQ(query_int(store, "SELECT count(*) FROM sqlite_schema WHERE name = 'messages_in_reply_to'"), 0);
        // The accounts table is there only when the current schema was built, that is, for the
        // newer versions.
        EXPECT_EQ(query_int(store, "SELECT count(*) FROM sqlite_schema WHERE name = 'accounts'"), version < 0 ? 0 : 1);
    }
}

TEST(Migrations, AFailedStepLeavesThePreviousVersionUntouched) {
    ombrelin::testing::TempDir dir("ombrelin-store");
    const auto path = dir / "ombrelin.db";
    // A version 3 file, so that opening it has to run step 4.
    write_file_at_version(path, 3);
    {
        auto connection = Connection::open(path);
        ASSERT_TRUE(connection);
        // Step 4 clears HIGHESTMODSEQ in every folder, which this trigger refuses.
        exec_or_fail(*connection, "CREATE TRIGGER refuse BEFORE UPDATE ON folders BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    // The trigger's abort makes the whole open fail with its message.
    const auto failed = open_store(path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), StoreError::sqlite("refused"));

    auto connection = Connection::open(path);
    ASSERT_TRUE(connection);
    // The failed step is rolled back as a whole: the version stays 3, no tag table or keywords
    // column is added, and highest_modseq keeps 77.
    EXPECT_EQ(query_int(*connection, "PRAGMA user_version"), 3);
    EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_schema WHERE name IN ('tags', 'message_tags')"), 0);
    EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM pragma_table_info('folders') WHERE name = 'keywords'"), 0);
    EXPECT_EQ(query_text(*connection, "SELECT highest_modseq FROM folders"), "77");

    // The next start resumes with the failed step.
    exec_or_fail(*connection, "DROP TRIGGER refuse");
    Connection store = open_or_fail(path);
    EXPECT_EQ(query_int(store, "PRAGMA user_version"), current_schema_version);
    // Step 4 runs on the second open: highest_modseq is cleared, and keywords starts at 0.
    EXPECT_EQ(query_text(store, "SELECT highest_modseq, keywords FROM folders"), "NULL|0");
}

// Returns the permission bits of a path, setuid, setgid and sticky included. A failed stat gives
// 0, which never equals an expected mode, so the test fails instead of crashing.
mode_t file_mode(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

TEST(StoreFiles, DataFolderAndDatabaseFilesAreTheOwnersOnly) {
    ombrelin::testing::TempDir dir("ombrelin-store");
    // With umask 0, any restriction seen below must come from the store's own code.
    const mode_t previous = ::umask(0);  // modes must not depend on the caller's umask
    const auto folder = dir / "share" / "ombrelin";
    ASSERT_TRUE(create_data_folder(folder));
    // The umask is restored before the assertion, so a failure that returns early does not leave
    // umask 0 for later tests.
    auto store = open_store(folder / "ombrelin.db");
    ::umask(previous);
    ASSERT_TRUE(store);
    // A write makes the WAL and shared-memory files exist so that their modes can be checked.
    exec_or_fail(*store, "INSERT INTO settings (key, value) VALUES ('k', 'v')");

    EXPECT_EQ(file_mode(folder), 0700U);
    for (const char* name : {"ombrelin.db", "ombrelin.db-wal", "ombrelin.db-shm"}) {
        EXPECT_EQ(file_mode(folder / name), 0600U) << name;
    }
    EXPECT_TRUE(create_data_folder(folder));  // an existing folder is fine
}

TEST(StoreFiles, AnExistingDatabaseFileIsRestricted) {
    ombrelin::testing::TempDir dir("ombrelin-store");
    // An empty file is a valid new database, which open_store takes and restricts to 0600.
    ombrelin::testing::write_file(dir / "ombrelin.db", "");
    ASSERT_EQ(::chmod((dir / "ombrelin.db").c_str(), 0644), 0);
    auto store = open_store(dir / "ombrelin.db");
    ASSERT_TRUE(store);
    EXPECT_EQ(file_mode(dir / "ombrelin.db"), 0600U);
}

// A file with damaged pages is refused before anything is written to it: the open names the
// file, and its bytes stay as they were (settings and migrations would have written into it).
TEST(StoreFiles, ADamagedFileIsRefusedAndLeftAsItIs) {
    ombrelin::testing::TempDir dir("ombrelin-store");
    const auto path = dir / "ombrelin.db";
    // A file at version 5 with migrated data.
    write_file_at_version(path, 5);
    {
        Connection store = open_or_fail(path);
        // Adds 3000 contacts so the file is well over 20 pages, leaving room to damage pages in
        // the middle and at the end. The scope closes the connection, which removes the WAL file,
        // as the assertion after it checks.
        exec_or_fail(store, R"sql(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
            INSERT INTO contacts (email, name, times_seen)
            SELECT 'person' || i || '@example.org', 'Person Nummer ' || i, i FROM n;
        )sql");
    }
    const std::string intact = ombrelin::testing::read_file(path);
    constexpr std::size_t page = 4096;
    ASSERT_GT(intact.size(), 20 * page);
    ASSERT_FALSE(std::filesystem::exists(dir / "ombrelin.db-wal"));

    struct Case {
        std::string what;
        std::size_t from;
        std::size_t length;
        char fill;
        std::string finding;  // the start of what the check found
    };
    // The middle rounded down to a page boundary. For a 100-page file this is 100 / 2 = 50 pages,
    // at byte offset 50 * 4096.
    const std::size_t middle = intact.size() / page / 2 * page;
    // Pages damaged in the middle or at the end are only expected to carry the prefix, so the
    // finding for them is empty. A damaged header must be reported as not a database.
    const Case cases[] = {
        {"pages in the middle overwritten", middle, 3 * page, '\xA5', ""},
        {"pages in the middle zeroed", middle, 2 * page, '\0', ""},
        {"the last page overwritten", intact.size() - page, page, '\x5A', ""},
        {"the header overwritten", 0, 100, '\x17', "file is not a database"},
    };
    // Every refusal starts with this sentence naming the file.
    const std::string prefix = "the store file " + path.string() + " is damaged and was left as it is: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = intact;
        // Overwrites length bytes from the offset with the fill byte, keeping the file size.
        damaged.replace(c.from, c.length, c.length, c.fill);
        ombrelin::testing::write_file(path, damaged);

        const auto opened = open_store(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, StoreErrorKind::Sqlite);
        // The check is the prefix plus the start of the finding, and something has to follow the
        // prefix.
        EXPECT_TRUE(opened.error().text.starts_with(prefix + c.finding)) << opened.error().text;
        EXPECT_GT(opened.error().text.size(), prefix.size());
        // The whole report is on one line.
        EXPECT_EQ(opened.error().text.find('\n'), std::string::npos);
        // The file's bytes are unchanged, so nothing was written before the damage was found.
        EXPECT_TRUE(ombrelin::testing::read_file(path) == damaged);
        // Nothing is waiting to be written into it either.
        const auto journal = dir / "ombrelin.db-wal";
        EXPECT_TRUE(!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0);
    }
    // The intact bytes open again, so the refusals came from the damage and not from files the
    // failed opens left behind.
    ombrelin::testing::write_file(path, intact);
    EXPECT_TRUE(open_store(path));
}

TEST(StoreFiles, UnusablePathsFailWithADatabaseError) {
    ombrelin::testing::TempDir dir("ombrelin-store");
    // A name with a byte above 0x7F and a name with a NUL byte; the length 7 keeps the NUL inside
    // the string.
    for (const std::string& name : {std::string("bad\xff.db"), std::string("nul\0.db", 7)}) {
        const auto store = open_store(dir / name);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, StoreErrorKind::Sqlite);
    }
    // open_store does not create a missing parent folder; this also fails as a SQLite error.
    const auto missing_folder = open_store(dir / "missing" / "ombrelin.db");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().kind, StoreErrorKind::Sqlite);
}

}  // namespace
}  // namespace ombrelin::store::test
