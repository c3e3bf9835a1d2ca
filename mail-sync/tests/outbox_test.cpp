// Sending the outbox: aiosmtpd in both security modes with password and XOAUTH2 logins, Dovecot
// for the Sent copy and its refreshes; store failures from triggers in the test's store file.
#include "sync_fixture.hpp"

#include <mail_sync/outbox.hpp>

namespace ombrelin::sync::test {
namespace {

using namespace std::chrono_literals;

// The two pauses are shortened before the engine is made; each test starts Dovecot and SMTP itself
// as needed.
class Outbox : public SyncTest {
protected:
    Outbox() {
        // The send task's pauses before the Sent refreshes of gmail and microsoft, shortened.
        options.sent_refresh_pauses = {1ms, 2ms};
        make_engine();
    }

    // Returns the rows left in the outbox as "attempts|last_error|delivered", in id order; a
    // delivered row that was deleted does not appear.
    std::vector<std::string> outbox(const store::Account& account) {
        return rows("SELECT attempts, last_error, delivered FROM outbox WHERE account_id = '" + core::to_string(account.id) +
                    "' ORDER BY id");
    }
    // Takes each received mail's Subject header up to its CR; 9 is the length of "Subject: ".
    std::vector<std::string> subjects_received() {
        std::vector<std::string> subjects;
        for (const testing::ReceivedMail& mail : smtp->received()) {
            const auto at = mail.data.find("Subject: ");
            subjects.push_back(mail.data.substr(at + 9, mail.data.find('\r', at) - at - 9));
        }
        return subjects;
    }
    // Counts the lines of alice's IMAP rawlog that contain text; counts grow over a test, so
    // callers subtract a count taken earlier.
    std::size_t sent_commands(const std::string& text) { return count_lines(dovecot->client_commands("alice"), text); }
};

TEST_F(Outbox, EachSecurityModeFollowsTheSettingWithPasswordAndTokenLogins) {
    start_token_endpoint();
    answer_tokens(R"({"access_token":"token-123","token_type":"Bearer","expires_in":3600})");
    struct Case {
        testing::SmtpMode mode;
        core::Security security;
        bool oauth;
    };
    const Case cases[] = {{testing::SmtpMode::tls, core::Security::tls, false},
                          {testing::SmtpMode::start_tls, core::Security::start_tls, false},
                          {testing::SmtpMode::tls, core::Security::tls, true},
                          {testing::SmtpMode::start_tls, core::Security::start_tls, true}};
    // Covers both SMTP security modes, each with a password and with an XOAUTH2 login; each case
    // adds its own account and starts an SMTP server in the matching mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security == core::Security::tls ? "tls" : "start_tls") + (c.oauth ? " XOAUTH2" : ""));
        start_smtp(c.mode);
        // gmail: no Sent copy, so no IMAP server is needed.
        store::Account account = add_account("alice",
                                             c.oauth ? auth::Secret::oauth2("rt-alice") : auth::Secret::password("secret"),
                                             core::Provider::gmail);
        // The security setting is changed after add_account, so it must be saved before the send
        // reads it.
        account.smtp.security = c.security;
        save(account);
        add_outbox(account, {"bob@example.org", "carol@example.org"}, message_text("hello"));

        ASSERT_TRUE(run(send_outbox(engine, account.id)));
        const std::vector<testing::ReceivedMail> received = smtp->received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].mail_from, "alice@example.org");
        EXPECT_EQ(received[0].rcpt_tos, (std::vector<std::string>{"bob@example.org", "carol@example.org"}));
        // The body arrives byte for byte as stored, and the row is gone from the outbox once
        // delivered.
        EXPECT_EQ(received[0].data, message_text("hello"));
        EXPECT_EQ(outbox(account), std::vector<std::string>{});
        EXPECT_EQ(events(), std::vector<Event>{ev::sent(account)});
    }
    // Only the two XOAUTH2 cases ask the endpoint for a token; the password cases never reach it.
    EXPECT_EQ(token_endpoint->requests().size(), 2u) << "one token for each XOAUTH2 account";
}

TEST_F(Outbox, TheSentCopyAndTheRefreshesFollowTheProvider) {
    start_dovecot();
    start_smtp();
    struct Case {
        core::Provider provider;
        std::size_t appends;
        std::size_t refreshes;
    };
    // A custom account files one \Seen copy by APPEND and selects Sent once, while gmail and
    // microsoft file no copy but select Sent twice, matching the two pauses set in the
    // constructor.
    const Case cases[] = {{core::Provider::custom, 1, 1}, {core::Provider::gmail, 0, 2}, {core::Provider::microsoft, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        const store::Account account = add_account("alice", auth::Secret::password("secret"), c.provider);
        const FolderEntry sent = add_folder(account, "Sent", core::FolderRole::sent);
        add_outbox(account, {"bob@example.org"}, message_text("copy " + std::to_string(static_cast<int>(c.provider))));
        // Counted before the send, because the earlier cases of this loop wrote to the same
        // rawlog.
        const std::size_t appends = sent_commands("APPEND \"Sent\" (\\Seen)");
        const std::size_t selects = sent_commands("SELECT \"Sent\"");

        run(send_task(engine, account.id));
        EXPECT_EQ(sent_commands("APPEND \"Sent\" (\\Seen)") - appends, c.appends);
        EXPECT_EQ(sent_commands("SELECT \"Sent\"") - selects, c.refreshes);
        const std::vector<Event> got = events();
        ASSERT_GE(got.size(), 2u);
        // The first two events must be the sent event and then the queue event; later events come
        // from the Sent refresh and are not checked.
        EXPECT_EQ(std::vector<Event>(got.begin(), got.begin() + 2), (std::vector<Event>{ev::sent(account), ev::queue()}));
        if (c.provider == core::Provider::custom) {
            EXPECT_EQ(rows("SELECT subject, flags FROM messages WHERE folder_id = " + std::to_string(sent.id)),
                      std::vector<std::string>{"copy 6|1"})
                << "the refresh finds the seen copy";
        }
    }
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), " CAPABILITY"), 3u) << "one Other session per account";
}

// Every failure of sending: the run's result, the events of the send task, the outbox rows, the
// log lines and what reached the SMTP server.
TEST_F(Outbox, Failures) {
    start_dovecot();
    // Captures the engine's log lines, so each case compares only the lines it added.
    core::LogCapture logs;
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> rows;  // recipients of each outbox row
        std::string error;                           // the send task's send_failed message; empty: none
        std::vector<std::string> left;               // "attempts|last_error|delivered" of the rows left
        std::vector<std::string> delivered;          // subjects that reached the server
        std::size_t sent_events;
        std::vector<std::string> log;  // prefixes of the engine's log lines
        std::vector<testing::SmtpAnswer> answers = {};
        std::function<void(store::Account&)> arrange = nullptr;
        std::function<void(const store::Account&)> check = nullptr;
    };
    const std::vector<std::string> bob = {"bob@example.org"};
    // Builds an arrange step that runs one SQL statement on the store before the send.
    const auto trigger = [&](const std::string& sql) { return [this, sql](store::Account&) { exec(sql); }; };
    // Copies of earlier cases share their Message-IDs with this case's rows.
    const auto empty_sent = [&] { dovecot->doveadm({"expunge", "-u", "alice", "mailbox", "Sent", "all"}); };
    // The cases share one store and one Dovecot and run in order; a case that creates a trigger
    // drops it in its check, so later cases can update and delete outbox rows again.
    const Case cases[] = {
        {"an empty outbox reads nothing and connects nowhere", {}, "", {}, {}, 0, {},  {},
         [&](store::Account& account) {
             // The account row is removed after arrange runs; the send must still end with only
             // the queue event and no send_failed.
             exec("DELETE FROM accounts WHERE id = '" + core::to_string(account.id) + "'");
         }},
        {"an empty outbox still refreshes the Sent folder", {}, "", {}, {}, 0, {}, {},
         [&](store::Account& account) {
             // With port 1 no SMTP connection can succeed, so this case passes only because the
             // empty outbox never connects, while the Sent refresh still fills the Other slot.
             account.smtp.port = 1;
             save(account);
         },
         [&](const store::Account& account) {
             EXPECT_EQ(sent_commands("SELECT \"Sent\""), 1u);
             EXPECT_TRUE(slot_filled(account, SessionKind::Other));
         }},
        {"the outbox cannot be read", {bob}, "storage: ", {"0|NULL|0"}, {}, 0, {}, {},
         trigger("UPDATE outbox SET recipients = '{'")},
        {"no stored secret", {bob}, "authentication failed: Keine gespeicherten Zugangsdaten", {"0|NULL|0"}, {}, 0, {},
         {}, [&](store::Account& account) { ASSERT_TRUE(engine->secrets().delete_secret(account.id)); }},
        {"the second of three has a recipient without domain", {bob, {"nobody"}, bob},
         "network: message could not be built: nobody: Missing domain or user",
         {"1|message could not be built: nobody: Missing domain or user|0", "0|NULL|0"}, {"row 0"}, 1, {}},
        {"no recipient at all", {{}}, "network: message could not be built: missing destination address, invalid envelope",
         {"1|message could not be built: missing destination address, invalid envelope|0"}, {}, 0, {}, {},
         [&](store::Account& account) {
             // Nothing may connect: the SMTP settings point nowhere.
             account.smtp.port = 1;
             // Saving port 1 means the build error has to come before any SMTP connection.
             save(account);
         }},
        {"535 with Authentication in its text is a refused login", {bob, bob},
         "authentication failed: permanent error (535): 5.7.8 Authentication credentials invalid",
         {"1|login rejected: permanent error (535): 5.7.8 Authentication credentials invalid|0", "0|NULL|0"}, {}, 0, {},
         {{"auth", "535 5.7.8 Authentication credentials invalid"}}},
        {"454 with the same text is a passing failure", {bob},
         "network: SMTP: transient error (454): 4.7.0 Authentication credentials invalid",
         {"1|SMTP: transient error (454): 4.7.0 Authentication credentials invalid|0"}, {}, 0, {},
         {{"auth", "454 4.7.0 Authentication credentials invalid"}}},
        {"550 without auth in its text", {bob}, "network: SMTP: permanent error (550): 5.1.1 no such user",
         {"1|SMTP: permanent error (550): 5.1.1 no such user|0"}, {}, 0, {}, {{"rcpt", "550 5.1.1 no such user"}}},
        {"550 saying not authorized", {bob}, "authentication failed: permanent error (550): 5.7.1 not authorized",
         {"1|login rejected: permanent error (550): 5.7.1 not authorized|0"}, {}, 0, {},
         {{"mail", "550 5.7.1 not authorized"}}},
        {"a failure that cannot be recorded", {bob}, "storage: record refused", {"0|NULL|0"}, {}, 0, {},
         {{"rcpt", "550 5.1.1 no such user"}},
         trigger("CREATE TRIGGER refuse BEFORE UPDATE ON outbox BEGIN SELECT RAISE(ABORT, 'record refused'); END"),
         [&](const store::Account&) { exec("DROP TRIGGER refuse"); }},
        {"a delivered row that cannot be deleted is never sent again, nor is its copy filed twice", {bob},
         "storage: delete refused", {"0|NULL|1"}, {"row 0"}, 1, {}, {},
         [&](store::Account&) {
             empty_sent();
             // Any DELETE on the outbox now aborts, so row 0 is sent and marked delivered
             // (0|NULL|1) but stays, and the run reports a storage failure.
             exec("CREATE TRIGGER refuse BEFORE DELETE ON outbox BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
         },
         [&](const store::Account& account) {
             // The trigger is dropped first so the rerun can delete the row; the rerun must
             // neither send row 0 again nor file a second copy.
             exec("DROP TRIGGER refuse");
             ASSERT_TRUE(run(send_outbox(engine, account.id)));
             EXPECT_EQ(subjects_received(), std::vector<std::string>{"row 0"});
             EXPECT_EQ(outbox(account), std::vector<std::string>{});
             EXPECT_EQ(dovecot->header_field("alice", "Sent", "subject"), std::vector<std::string>{"row 0"});
         }},
        {"a sent row whose mark cannot be stored goes out again with the next run", {bob}, "storage: mark refused",
         {"0|NULL|0"}, {"row 0"}, 0, {}, {},
         trigger("CREATE TRIGGER refuse BEFORE UPDATE OF delivered ON outbox BEGIN SELECT RAISE(ABORT, 'mark refused'); END"),
         [&](const store::Account& account) {
             // The trigger is dropped so the next run can mark row 0 delivered.
             exec("DROP TRIGGER refuse");
             // delivered was never set, so the rerun cannot tell that row 0 went out, and the
             // server receives it a second time.
             ASSERT_TRUE(run(send_outbox(engine, account.id)));
             EXPECT_EQ(subjects_received(), (std::vector<std::string>{"row 0", "row 0"}));
             EXPECT_EQ(outbox(account), std::vector<std::string>{});
         }},
        {"without a Sent folder there is no copy, with a warning", {bob, bob}, "", {}, {"row 0", "row 1"}, 2,
         {"warn no Sent folder, sent copy not stored: alice@example.org",
          "warn no Sent folder, sent copy not stored: alice@example.org"},
         {},
         [&](store::Account& account) {
             // With no folders for the account and IMAP on port 1, no Sent copy can be filed; both
             // rows still go out, and each logs one warning.
             exec("DELETE FROM folders WHERE account_id = '" + core::to_string(account.id) + "'");
             account.imap.port = 1;
             save(account);
         }},
        {"no session for the Sent copy ends the run; the next one files it without sending again", {bob, bob},
         "network: connection to localhost failed", {"0|NULL|1", "0|NULL|0"}, {"row 0"}, 1, {}, {},
         [&](store::Account& account) {
             empty_sent();
             // With IMAP unreachable, row 0 is delivered and marked, then the failed session for
             // its copy ends the run before row 1 is sent.
             account.imap.port = 1;
             save(account);
         },
         [&](const store::Account& unreachable) {
             // The check gets a const account, so a copy is pointed back at Dovecot's TLS port and
             // saved.
             store::Account account = unreachable;
             account.imap.port = dovecot->tls_port();
             save(account);
             ASSERT_TRUE(run(send_outbox(engine, account.id)));
             // Across both runs row 0 reached the server only once; row 1 went out in the rerun.
             EXPECT_EQ(subjects_received(), (std::vector<std::string>{"row 0", "row 1"}));
             EXPECT_EQ(outbox(account), std::vector<std::string>{});
             EXPECT_EQ(dovecot->header_field("alice", "Sent", "subject"), (std::vector<std::string>{"row 0", "row 1"}));
         }},
        {"a refused APPEND keeps the delivered row for a later copy, drops the session, and sending goes on",
         {bob, bob}, "", {"0|NULL|1", "0|NULL|1"}, {"row 0", "row 1"}, 2,
         {"warn could not store sent copy: IMAP: could not append mail to mailbox",
          "warn could not store sent copy: IMAP: could not append mail to mailbox",
          "info sent folder refresh failed: network: IMAP: no response: "},
         {},
         [&](store::Account& account) {
             empty_sent();
             // Pointing the Sent folder at a mailbox that does not exist makes each APPEND fail,
             // while SMTP delivery still succeeds.
             exec("UPDATE folders SET path = 'Missing' WHERE account_id = '" + core::to_string(account.id) + "'");
         },
         [&](const store::Account& account) {
             const std::string commands = dovecot->client_commands("alice");
             EXPECT_EQ(count_lines(commands, "APPEND \"Missing\""), 2u);
             // The refused APPEND dropped the Other session, so its slot is empty.
             EXPECT_FALSE(slot_filled(account, SessionKind::Other));
             // Restoring the path lets the rerun file both kept copies without sending either one
             // again.
             exec("UPDATE folders SET path = 'Sent' WHERE account_id = '" + core::to_string(account.id) + "'");
             ASSERT_TRUE(run(send_outbox(engine, account.id)));
             EXPECT_EQ(subjects_received(), (std::vector<std::string>{"row 0", "row 1"}));
             EXPECT_EQ(outbox(account), std::vector<std::string>{});
             EXPECT_EQ(dovecot->header_field("alice", "Sent", "subject"), (std::vector<std::string>{"row 0", "row 1"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new SMTP server with its scripted answers, a new account with a Sent
        // folder, and rows whose subjects are "row 0", "row 1" and so on by position.
        start_smtp(testing::SmtpMode::tls, c.answers);
        store::Account account = add_account("alice", auth::Secret::password("secret"));
        add_folder(account, "Sent", core::FolderRole::sent);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            add_outbox(account, c.rows[i], message_text("row " + std::to_string(i)));
        }
        // arrange runs after the rows exist, so it may change them, the account or the store.
        if (c.arrange) c.arrange(account);
        const std::size_t logged = log_lines(logs).size();

        run(send_task(engine, account.id));
        // Expected: sent_events sent events, then one queue event.
        std::vector<Event> expected(c.sent_events, ev::sent(account));
        expected.push_back(ev::queue());
        std::vector<Event> got = events();
        // A failing case must end with exactly one SendFailed for this account whose message
        // starts with the case's error; it is checked, then removed before the rest is compared.
        if (!c.error.empty()) {
            ASSERT_EQ(got.size(), expected.size() + 1);
            const auto* failed = std::get_if<core::sync_event::SendFailed>(&got.back());
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->account, account.id);
            EXPECT_TRUE(failed->message.starts_with(c.error)) << failed->message;
            got.pop_back();
        }
        // What the refresh of the Sent folder stores comes after.
        got.resize(std::min(got.size(), expected.size()));
        // Events past the expected count come from the Sent refresh and were cut off above.
        EXPECT_EQ(got, expected);
        EXPECT_EQ(outbox(account), c.left);
        EXPECT_EQ(subjects_received(), c.delivered);
        const std::vector<std::string> all = log_lines(logs);
        // Only the lines logged during this case count, and each must start with the expected
        // prefix, in order.
        ASSERT_EQ(all.size() - logged, c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            EXPECT_TRUE(all[logged + i].starts_with(c.log[i])) << all[logged + i];
        }
        if (c.check) c.check(account);
        // Drains whatever is left, including the events of the check's reruns, so the next case
        // starts with no events.
        events();
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
