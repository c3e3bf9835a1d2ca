// The engine's tasks one at a time: what each reports of its work, in events and log lines.
#include "sync_fixture.hpp"

#include <mail_sync/tasks.hpp>

#include <sstream>

namespace ombrelin::sync::test {
namespace {

// Each test gets a Dovecot with default options from SetUp; queue() reads the store's pending
// actions and sent() reads the tail of alice's rawlog, so cases can check both sides after acting.
class Tasks : public SyncTest {
protected:
    void SetUp() override { start_dovecot(); }
    // Each row is "kind|attempts" in id order, so "flag|1" is one flag action tried once; an empty
    // vector means nothing is pending.
    std::vector<std::string> queue() { return rows("SELECT kind, attempts FROM pending_actions ORDER BY id"); }
    // The rawlog's lines since `rawlog_seen` that hold one of the texts, in order, each as the
    // text it holds.
    std::vector<std::string> sent(const std::vector<std::string>& texts) {
        std::vector<std::string> found;
        // The substr skips what earlier cases sent; rawlog_seen must not exceed the rawlog's
        // length, or substr throws std::out_of_range.
        std::istringstream lines(dovecot->client_commands("alice").substr(rawlog_seen));
        for (std::string line; std::getline(lines, line);) {
            for (const std::string& text : texts) {
                // A line holding several texts yields one entry per text, in the order of `texts`;
                // with texts {"UID STORE 1", "SELECT \"INBOX\""}, a line `SELECT "INBOX"` yields
                // only the SELECT entry.
                if (line.find(text) != std::string::npos) found.push_back(text);
            }
        }
        return found;
    }
    // The byte offset into alice's rawlog where the current case starts; the Failures loop sets it
    // just before each act.
    std::size_t rawlog_seen = 0;
};

// Every failure of the tasks, with the events and log lines each gives (log lines as prefixes).
TEST_F(Tasks, Failures) {
    // One capture for the whole test; the loop counts its lines before each case and compares only
    // the lines added after that count.
    core::LogCapture logs;
    // The message seeded here is what the flag actions' UID 1 and the INBOX refreshes below have
    // to work on.
    dovecot->seed("alice", "INBOX", {message_text("one")});
    struct Case {
        const char* what;
        std::function<store::Account()> arrange;
        std::function<void(const store::Account&)> act;
        std::function<std::vector<Event>(const store::Account&)> events;
        std::vector<std::string> log;
        // Optional extra checks; the loop calls this only when a case sets it.
        std::function<void(const store::Account&)> check = nullptr;
    };
    const auto alice = [&] { return add_account("alice", auth::Secret::password("secret")); };
    // The wrong password makes login fail, which the cases expect as a failed event with `refused`
    // and the auth flag set.
    const auto failing_pass = [&] { return add_account("alice", auth::Secret::password("wrong")); };
    const std::string refused = "authentication failed: no response: code: AUTHENTICATIONFAILED, info: \"Authentication failed.\"";
    const auto inbox_of = [&](const store::Account& account) { return add_folder(account, "INBOX", core::FolderRole::inbox); };
    const Case cases[] = {
        {"sync_now for an account that is gone", [&] { return alice(); },
         [&](const store::Account&) { run(sync_now_task(engine, core::new_id())); },
         [](const store::Account&) { return std::vector<Event>{}; }, {}},
        {"sync_now drops the failed pass, which reports itself", failing_pass,
         [&](const store::Account& account) { run(sync_now_task(engine, account.id)); },
         [&](const store::Account& account) {
             // The pass reports started and then an auth failure, and the task adds no log line of
             // its own, since the case's log list is empty.
             return std::vector<Event>{ev::started(account), ev::failed(account, refused, true)};
         },
         {}},
        {"a new account's task likewise", failing_pass,
         [&](const store::Account& account) { run(new_account_sync_task(engine, account.id)); },
         [&](const store::Account& account) {
             return std::vector<Event>{ev::started(account), ev::failed(account, refused, true)};
         },
         {}},
        {"a cycle likewise", failing_pass, [&](const store::Account&) { run(sync_all_accounts(engine)); },
         [&](const store::Account& account) {
             return std::vector<Event>{ev::started(account), ev::failed(account, refused, true)};
         },
         {}},
        {"a replay that succeeds", [&] {
             store::Account account = alice();
             // The action names INBOX, which exists, so the replay empties the queue and reports
             // one queue event.
             enqueue(account, "flag", store::flag_action_payload("\\Flagged", "INBOX", true, 1));
             return account;
         },
         [&](const store::Account& account) { run(replay_task(engine, account.id)); },
         [](const store::Account&) { return std::vector<Event>{ev::queue()}; }, {},
         [&](const store::Account&) { EXPECT_EQ(queue(), std::vector<std::string>{}); }},
        {"a replay that fails", [&] {
             store::Account account = alice();
             // "Gone" is no folder on the server, so the action stays pending with one attempt
             // counted and an info line is logged.
             enqueue(account, "flag", store::flag_action_payload("\\Flagged", "Gone", true, 1));
             return account;
         },
         [&](const store::Account& account) { run(replay_task(engine, account.id)); },
         [](const store::Account&) { return std::vector<Event>{ev::queue()}; },
         {"info queued actions stay pending: network: IMAP: no response: "},
         [&](const store::Account&) { EXPECT_EQ(queue(), std::vector<std::string>{"flag|1"}); }},
        {"a push replays, then refreshes the target folder", [&] {
             store::Account account = alice();
             enqueue(account, "flag", store::flag_action_payload("\\Flagged", "INBOX", true, 1));
             return account;
         },
         [&](const store::Account& account) { run(push_task(engine, account.id, inbox_of(account), false)); },
         [&](const store::Account& account) {
             const std::int64_t inbox = inbox_of(account).id;
             return std::vector<Event>{ev::changed(account, inbox), ev::changed(account, inbox)};
         },
         {},
         [&](const store::Account&) {
             // The expected order is SELECT, UID STORE, then SELECT again: the replay's store
             // comes before the refresh's second SELECT of INBOX.
             EXPECT_EQ(sent({"UID STORE 1", "SELECT \"INBOX\""}),
                       (std::vector<std::string>{"SELECT \"INBOX\"", "UID STORE 1", "SELECT \"INBOX\""}));
             EXPECT_EQ(rows("SELECT flags FROM messages"), std::vector<std::string>{"2"});
         }},
        {"a push after a move from another account only refreshes", [&] {
             store::Account account = alice();
             enqueue(account, "flag", store::flag_action_payload("\\Seen", "INBOX", true, 1));
             return account;
         },
         [&](const store::Account& account) { run(push_task(engine, account.id, inbox_of(account), true)); },
         [&](const store::Account& account) {
             const std::int64_t inbox = inbox_of(account).id;
             return std::vector<Event>{ev::changed(account, inbox), ev::changed(account, inbox)};
         },
         {},
         [&](const store::Account&) {
             // "flag|0" shows the action was left untried, and the empty sent() result shows no
             // STORE reached the server.
             EXPECT_EQ(queue(), std::vector<std::string>{"flag|0"});
             EXPECT_EQ(sent({"UID STORE 1 +FLAGS.SILENT (\\Seen)"}), std::vector<std::string>{});
         }},
        {"a push whose replay fails still refreshes, silently", [&] {
             store::Account account = alice();
             enqueue(account, "flag", store::flag_action_payload("\\Flagged", "Gone", true, 1));
             return account;
         },
         [&](const store::Account& account) { run(push_task(engine, account.id, inbox_of(account), false)); },
         [&](const store::Account& account) {
             const std::int64_t inbox = inbox_of(account).id;
             return std::vector<Event>{ev::changed(account, inbox), ev::changed(account, inbox)};
         },
         {}},
        {"a push whose refresh fails", alice,
         [&](const store::Account& account) {
             // The push targets a folder that exists only in the store; its refresh fails, logging
             // a warning and giving no events.
             run(push_task(engine, account.id, add_folder(account, "Missing"), false));
         },
         [](const store::Account&) { return std::vector<Event>{}; },
         {"warn target folder refresh failed: network: IMAP: no response: "}},
        {"the accounts cannot be read", [&] {
             store::Account account = alice();
             // The account is stored before the lock is poisoned, so arrange succeeds and only the
             // task's read of the accounts fails.
             poison_store();
             return account;
         },
         [&](const store::Account&) { run(sync_now_task(engine, std::nullopt)); },
         [](const store::Account&) { return std::vector<Event>{}; },
         {"error cannot read accounts: storage: cache lock poisoned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears accounts left by earlier cases; the first case relies on new_id() matching no
        // stored account.
        exec("DELETE FROM accounts");
        const store::Account account = c.arrange();
        // Taken after arrange, so log lines written while arranging are not counted against the
        // case.
        const std::size_t logged = log_lines(logs).size();
        rawlog_seen = dovecot->client_commands("alice").size();
        c.act(account);
        EXPECT_EQ(events(), c.events(account));
        const std::vector<std::string> all = log_lines(logs);
        // An exact count makes extra lines fail, and ASSERT stops before the loop below could
        // index past the end.
        ASSERT_EQ(all.size() - logged, c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            // Matched by prefix, so the detail after each expected text can vary.
            EXPECT_TRUE(all[logged + i].starts_with(c.log[i])) << all[logged + i];
        }
        if (c.check) c.check(account);
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
