// Header batches as the folder synchronisation stores them: a failing header ends the batch with
// the headers before it kept, and a process killed while storing batches leaves an intact store
// whose sync state never runs ahead of its headers.

#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"
#include "mail_store/migrate.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace ombrelin::store::test {
namespace {

// Message uid of a folder. Replies come in chains: uid % 5 == 1 answers uid - 3 (in an older
// thread) and uid % 5 == 0 answers uid + 1, so it is stored before the message it answers and
// adopted into that message's thread when it arrives; uid % 5 == 2 or 3 answers uid - 1 and
// uid % 5 == 4 begins a conversation. Subject and sender carry words of the message's own
// ("q<uid>z", "a<uid>z") to find its full-text row by.
core::FetchedHeader numbered_header(std::uint32_t uid, const std::string& folder) {
    const auto id = [&](std::uint32_t n) { return "m" + std::to_string(n) + "." + folder + "@example.org"; };
    core::FetchedHeader header;
    header.uid = uid;
    header.size = 2000;
    header.summary.message_id = id(uid);
    switch (uid % 5) {
        case 0: header.summary.in_reply_to = id(uid + 1); break;
        case 1: if (uid > 3) header.summary.in_reply_to = id(uid - 3); break;
        case 4: break;
        default: header.summary.in_reply_to = id(uid - 1); break;
    }
    header.summary.subject = "Bericht q" + std::to_string(uid) + "z";
    header.summary.from = core::Address{.name = "Absender", .email = "a" + std::to_string(uid) + "z@example.org"};
    header.summary.to = {core::Address{.name = "Anna", .email = "anna@example.org"}};
    header.summary.date = std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000 + uid}};
    return header;
}

std::vector<core::FetchedHeader> numbered_headers(std::uint32_t first, std::uint32_t last, const std::string& folder) {
    std::vector<core::FetchedHeader> headers;
    for (std::uint32_t uid = first; uid <= last; ++uid) headers.push_back(numbered_header(uid, folder));
    return headers;
}

class HeaderBatchTest : public SharedStoreFixture {
protected:
    void SetUp() override {
        SharedStoreFixture::SetUp();
        account = find_account(*shared, a).value();
    }
    void exec(const std::string& sql) {
        (void)with_cache(*shared, [&](Connection& c) -> std::expected<void, StoreError> {
            exec_or_fail(c, sql);
            return {};
        }).value();
    }
    Account account;
};

TEST_F(HeaderBatchTest, AFailingHeaderEndsTheBatchAndKeepsTheHeadersBeforeIt) {
    // Header 700 lies in a later group of the 1,000-header batch than the others; the full-text
    // row of message 8 is written after the rows of the headers after it.
    const struct {
        const char* name;
        const char* trigger;  // refuses one step of one header
        std::uint32_t failing_uid;
        bool failing_header_stays;  // its message was stored before its harvest failed
        const char* error;
    } cases[] = {
        {"new message in a thread", "AFTER INSERT ON messages WHEN NEW.uid = 3", 3, false, "refused"},
        {"new message with a new thread, later group", "AFTER INSERT ON messages WHEN NEW.uid = 700", 700, false,
         "refused"},
        {"adopting a stored reply", "AFTER UPDATE OF thread_id ON messages WHEN NEW.uid = 5", 6, false, "refused"},
        {"address-book harvest", "BEFORE INSERT ON contacts WHEN NEW.email = 'a4z@example.org'", 4, true, "refused"},
        // The index reports a failure of its own tables in its own words.
        {"full-text row", "BEFORE INSERT ON main.messages_fts_docsize WHEN NEW.id = 8", 8, false, "constraint failed"},
    };
    const auto clear = [&] {
        exec("DELETE FROM messages; DELETE FROM threads; DELETE FROM contacts; "
             "INSERT INTO messages_fts (messages_fts) VALUES ('delete-all')");
    };
    const auto stored_rows = [&] {
        return std::vector{rows("SELECT id || ' ' || uid || ' ' || thread_id FROM messages ORDER BY id"),
                           rows("SELECT id || ' ' || subject FROM threads ORDER BY id"),
                           rows("SELECT rowid FROM messages_fts_docsize ORDER BY rowid"),
                           rows("SELECT id FROM messages m WHERE EXISTS (SELECT 1 FROM messages_fts WHERE "
                                "messages_fts MATCH 'subject:q' || m.uid || 'z AND sender:a' || m.uid || 'z' "
                                "AND rowid = m.id) ORDER BY id")};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the headers before the failing one leave when stored alone, ids and all.
        const std::uint32_t kept = c.failing_header_stays ? c.failing_uid : c.failing_uid - 1;
        clear();
        ASSERT_TRUE(with_cache_store_headers(*shared, numbered_headers(1, kept, "f"), account, inbox, false, false));
        const auto expected = stored_rows();
        ASSERT_EQ(count("SELECT COUNT(*) FROM messages"), kept);

        clear();
        exec(std::string("CREATE TEMP TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const auto stored = with_cache_store_headers(*shared, numbered_headers(1, 1000, "f"), account, inbox, false, false);
        exec("DROP TRIGGER refuse");
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), core::CoreError::storage(c.error));
        EXPECT_EQ(stored_rows(), expected);
        EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE email != 'anna@example.org'"),
                  c.failing_header_stays ? kept - 1 : kept);
        EXPECT_FALSE(with_cache(*shared, [](Connection& connection) -> std::expected<bool, StoreError> {
                         return connection.in_transaction();
                     }).value());
    }
}

// Stores the folder from its recorded next UID to `last` in batches, recording the next UID after
// each batch as the folder synchronisation does; the exit status says whether every step worked.
[[noreturn]] void store_folder_and_exit(const std::filesystem::path& path, const core::AccountId& account_id,
                                        std::int64_t folder, const std::string& folder_path, std::uint32_t last) {
    constexpr std::uint32_t batch = 50;
    auto connection = open_store(path);
    if (!connection) _exit(2);
    const SharedStore shared(std::move(*connection));
    const auto account = find_account(shared, account_id);
    const auto folders = with_cache_list_folders_2(shared, account_id);
    if (!account || !folders) _exit(3);
    std::uint32_t next = 1;
    for (const Folder& f : *folders) {
        if (f.id == folder) next = f.uidnext.value_or(1);
    }
    for (; next <= last; next += batch) {
        const std::uint32_t end = std::min(last, next + batch - 1);
        if (!with_cache_store_headers(shared, numbered_headers(next, end, folder_path), *account, folder, false, false)) {
            _exit(4);
        }
        if (!with_cache_set_folder_sync_state(shared, folder, 1, end + 1, std::nullopt)) _exit(5);
    }
    _exit(0);
}

// After a kill: the file is sound, the folder holds a prefix of its messages each with its
// full-text row, and the recorded next UID claims no message that is not stored.
void expect_sound_after_kill(const std::filesystem::path& path, std::int64_t folder) {
    Connection connection = open_or_fail(path);
    EXPECT_EQ(query_rows(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    exec_or_fail(connection, "INSERT INTO messages_fts (messages_fts, rank) VALUES ('integrity-check', 0)");
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM messages_fts_docsize"),
              query_int(connection, "SELECT COUNT(*) FROM messages"));
    const std::string in_folder = " FROM messages m WHERE m.folder_id = " + std::to_string(folder);
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*)" + in_folder +
                                        " AND NOT EXISTS (SELECT 1 FROM messages_fts WHERE messages_fts MATCH "
                                        "'subject:q' || m.uid || 'z AND sender:a' || m.uid || 'z' AND rowid = m.id)"),
              0);
    const std::int64_t stored = query_int(connection, "SELECT COUNT(*)" + in_folder);
    EXPECT_EQ(query_int(connection, "SELECT COALESCE(MAX(uid), 0)" + in_folder), stored);
    const std::int64_t next = query_int(connection, "SELECT COALESCE(uidnext, 1) FROM folders WHERE id = " +
                                                        std::to_string(folder));
    EXPECT_LE(next - 1, stored);
}

// A run costs several times as much under AddressSanitizer, and a loaded machine stretches that
// again: the sanitizer build kills fewer runs. The moments are random, so every run of the test
// tries others.
#ifdef __SANITIZE_ADDRESS__
constexpr int killed_runs = 10;
#else
constexpr int killed_runs = 30;
#endif

TEST_F(HeaderBatchTest, AProcessKilledWhileStoringBatchesLeavesASoundStore) {
    constexpr std::uint32_t folder_size = 300;
    // Every run stores into its own copy of the fixture's store (account and INBOX), so a run
    // costs the same whatever came before it and the whole-file checks after a kill look at that
    // run's batches only. 300 headers in batches of 50 still make the index merge its segments
    // while the child may be killed.
    shared.reset();  // closing the last connection folds the write-ahead log into the file
    const std::filesystem::path empty_store = dir / "empty.db";
    std::filesystem::rename(path, empty_store);
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::chrono::microseconds whole_run{};
    for (int run = 0; run <= killed_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string folder_path = "Ordner" + std::to_string(run);
        const std::filesystem::path run_store = dir / ("run" + std::to_string(run) + ".db");
        std::filesystem::copy_file(empty_store, run_store);
        std::int64_t folder = 0;
        {
            Connection connection = open_or_fail(run_store);
            folder = add_folder_row(connection, account_a, folder_path);
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) store_folder_and_exit(run_store, a, folder, folder_path, folder_size);
        // The first run goes undisturbed and tells how long a whole run takes; each later one is
        // killed at a random moment within that time.
        if (run > 0) {
            std::this_thread::sleep_for(std::uniform_int_distribution<std::int64_t>(0, whole_run.count())(random) *
                                        std::chrono::microseconds(1));
            kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (run == 0) {
            whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        }
        ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            << "child status " << status;
        expect_sound_after_kill(run_store, folder);

        {
            // The next pass fetches the whole folder again and completes it.
            SharedStore store(open_or_fail(run_store));
            const Account account_row = find_account(store, a).value();
            ASSERT_TRUE(with_cache_store_headers(store, numbered_headers(1, folder_size, folder_path), account_row,
                                                 folder, false, false));
            (void)with_cache(store, [&](Connection& c) -> std::expected<void, StoreError> {
                const std::string in_folder = " FROM messages WHERE folder_id = " + std::to_string(folder);
                EXPECT_EQ(query_int(c, "SELECT COUNT(DISTINCT uid)" + in_folder), folder_size);
                EXPECT_EQ(query_int(c, "SELECT COUNT(*)" + in_folder), folder_size);
                // Every reply sits in the thread of the message it answers.
                EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM messages r JOIN messages m ON m.message_id = r.in_reply_to "
                                       "WHERE r.folder_id = " + std::to_string(folder) +
                                           " AND r.thread_id IS NOT m.thread_id"),
                          0);
                return {};
            }).value();
        }
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(run_store.string() + suffix);
    }
}

}  // namespace
}  // namespace ombrelin::store::test
