// Replay of queued actions: on Dovecot (with and without MOVE), checked on the server and in the
// rawlog of what the engine sent; against scripted servers for refusals and lost connections.
#include "sync_fixture.hpp"

#include <mail_sync/replay.hpp>

#include <algorithm>
#include <sstream>

namespace ombrelin::sync::test {
namespace {

using Lines = testing::ImapPeer::Lines;
using nlohmann::json;

// The rawlog's commands from the first SELECT on.
std::vector<std::string> commands_from_select(const std::string& rawlog) {
    // If no command starts with SELECT, the iterator is end() and the result is empty.
    std::vector<std::string> commands = rawlog_commands(rawlog);
    const auto select = std::find_if(commands.begin(), commands.end(),
                                     [](const std::string& command) { return command.starts_with("SELECT"); });
    return std::vector<std::string>(select, commands.end());
}

// The fixture's helpers read what the server holds, what is left queued and which commands the
// engine sent from its first SELECT on.
class Replay : public SyncTest {
protected:
    // Runs replay_pending_actions for the account to completion and returns its result.
    Done replay(const store::Account& account) { return run(replay_pending_actions(engine, account.id)); }

    // "uid=1 flags=\Flagged Projekt" per message of the mailbox, as the server has them.
    std::vector<std::string> server_flags(const std::string& mailbox) {
        // doveadm's flow format gives one "uid=N flags=..." line per message. Empty lines, such as
        // the trailing one, are dropped.
        std::istringstream lines(dovecot->doveadm({"-f", "flow", "fetch", "-u", "alice", "uid flags", "mailbox", mailbox,
                                                   "all"}));
        std::vector<std::string> flags;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) flags.push_back(line);
        }
        return flags;
    }
    std::vector<std::string> queue(const store::Account& account) {
        // Each row is "kind|attempts|last_error", with a NULL last_error shown as "NULL".
        return rows("SELECT kind, attempts, last_error FROM pending_actions WHERE account_id = '" +
                    core::to_string(account.id) + "' ORDER BY id");
    }
    // Starting at the first SELECT skips the login and capability commands.
    std::vector<std::string> sent() { return commands_from_select(dovecot->client_commands("alice")); }
};

// A separate suite for the server started without MOVE, so its tests can be told apart in the
// output.
class ReplayWithoutMove : public Replay {};

// Queued actions for the same folder share one SELECT, and the later SELECT of INBOX comes from
// the action with the unknown kind.
TEST_F(Replay, EveryKindReachesTheServerInQueueOrderWithOneSelectPerFolderChange) {
    start_dovecot();
    core::LogCapture logs;
    dovecot->seed("alice", "Work",
                  {{message_text("one"), "", std::nullopt},
                   {message_text("two"), "S", std::nullopt},
                   {message_text("three"), "", std::nullopt},
                   {message_text("four"), "", std::nullopt},
                   {message_text("five"), "", std::nullopt},
                   {message_text("six"), "", std::nullopt}});
    // uid 4 gets keyword Alt, so that removing it later can be seen on the server.
    dovecot->doveadm({"flags", "add", "-u", "alice", "Alt", "mailbox", "Work", "uid", "4"});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "Work", true, 1));
    enqueue(alice, "flag", store::flag_action_payload("\\Seen", "Work", false, 2));
    enqueue(alice, "keyword", store::keyword_action_payload("Work", "Projekt", true, 3));
    enqueue(alice, "keyword", store::keyword_action_payload("Work", "Alt", false, 4));
    enqueue(alice, "move", store::move_action_payload("Work", "Archive", 5));
    enqueue(alice, "delete", store::delete_action_payload("Work", 6));
    // "archive_all" is not a known kind. It is logged and dropped after its folder is selected,
    // which is why the last command sent is SELECT "INBOX".
    enqueue(alice, "archive_all", store::seen_all_action_payload("INBOX"));

    ASSERT_TRUE(replay(alice));
    // A delete is a STORE of \Deleted followed by a UID EXPUNGE of only that uid.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "SELECT \"Work\" (CONDSTORE)", "UID STORE 1 +FLAGS.SILENT (\\Flagged)",
                          "UID STORE 2 -FLAGS.SILENT (\\Seen)", "UID STORE 3 +FLAGS.SILENT (Projekt)",
                          "UID STORE 4 -FLAGS.SILENT (Alt)", "UID MOVE 5 \"Archive\"",
                          "UID STORE 6 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 6", "SELECT \"INBOX\" (CONDSTORE)"}));
    // Four messages are left: 5 was moved and 6 expunged. uid 2 lost \Seen, and uid 4 lost Alt.
    EXPECT_EQ(server_flags("Work"), (std::vector<std::string>{"uid=1 flags=\\Flagged", "uid=2 flags=",
                                                              "uid=3 flags=Projekt", "uid=4 flags="}));
    EXPECT_EQ(dovecot->doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.subject", "mailbox", "Archive", "all"}),
              "hdr.subject=five\n");
    EXPECT_EQ(queue(alice), std::vector<std::string>{});
    EXPECT_EQ(events(), std::vector<Event>{}) << "the replay itself announces nothing";
    EXPECT_EQ(log_lines(logs), std::vector<std::string>{"warn unknown queued action archive_all, dropping"});
    // After a full success, the Other session is kept in its slot.
    EXPECT_TRUE(slot_filled(alice, SessionKind::Other)) << "the session stays for the next replay";
}

// UNSEEN matches uids 1..1201, since the extra message 1202 is already seen. At 500 per STORE this
// gives 1:500, 501:1000 and 1001:1201.
TEST_F(Replay, SeenAllStoresTheUnreadMessagesInChunksOfFiveHundred) {
    start_dovecot();
    std::vector<std::string> many;
    for (int i = 0; i < 1201; ++i) many.push_back(message_text("m " + std::to_string(i)));
    dovecot->seed("alice", "Many", many);
    // This message is seeded with flag S, so the search leaves it out.
    dovecot->seed("alice", "Many", {message_text("read")}, "S");
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "seen_all", store::seen_all_action_payload("Many"));

    ASSERT_TRUE(replay(alice));
    EXPECT_EQ(sent(), (std::vector<std::string>{"SELECT \"Many\" (CONDSTORE)", "UID SEARCH UNSEEN",
                                                "UID STORE 1:500 +FLAGS.SILENT (\\Seen)",
                                                "UID STORE 501:1000 +FLAGS.SILENT (\\Seen)",
                                                "UID STORE 1001:1201 +FLAGS.SILENT (\\Seen)"}));
    EXPECT_EQ(dovecot->doveadm({"search", "-u", "alice", "mailbox", "Many", "UNSEEN"}), "");
}

// A missing or non-string flag falls back to \Seen, and an "on" that is missing or not a JSON bool
// counts as true. A uids field that is not an array, or holds a negative, 2^32, a string or a
// fraction, gives no STORE, and the action is still removed.
TEST_F(Replay, PayloadsAreReadWithTheirDefaults) {
    start_dovecot();
    dovecot->seed("alice", "Work", {message_text("one")});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    struct Case {
        json payload;
        const char* store;  // the STORE sent, or none
    };
    const Case cases[] = {
        {{{"folder", "Work"}, {"uids", {1}}}, "UID STORE 1 +FLAGS.SILENT (\\Seen)"},
        {{{"folder", "Work"}, {"uids", {1}}, {"flag", "\\Flagged"}, {"on", false}},
         "UID STORE 1 -FLAGS.SILENT (\\Flagged)"},
        {{{"folder", "Work"}, {"uids", {1}}, {"flag", "\\Flagged"}, {"on", "false"}},
         "UID STORE 1 +FLAGS.SILENT (\\Flagged)"},
        {{{"folder", "Work"}, {"uids", {1}}, {"flag", "\\Flagged"}, {"on", 0}}, "UID STORE 1 +FLAGS.SILENT (\\Flagged)"},
        {{{"folder", "Work"}, {"uids", {1}}, {"flag", 7}, {"on", nullptr}}, "UID STORE 1 +FLAGS.SILENT (\\Seen)"},
        {{{"folder", "Work"}, {"uids", {1, -1}}}, nullptr},
        {{{"folder", "Work"}, {"uids", {4294967296}}}, nullptr},
        {{{"folder", "Work"}, {"uids", {"7"}}}, nullptr},
        {{{"folder", "Work"}, {"uids", {1.5}}}, nullptr},
        {{{"folder", "Work"}, {"uids", "1"}}, nullptr},
    };
    // All the cases target Work, so one SELECT covers them.
    std::vector<std::string> expected = {"SELECT \"Work\" (CONDSTORE)"};
    for (const Case& c : cases) {
        enqueue(alice, "flag", c.payload);
        if (c.store != nullptr) expected.push_back(c.store);
    }
    ASSERT_TRUE(replay(alice));
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(queue(alice), std::vector<std::string>{}) << "unreadable UIDs make an action that is done at once";
}

// The first action's SELECT of "Gone" fails on each try. Its attempts count rises by one per
// replay, and the action queued behind it is neither tried nor counted.
TEST_F(Replay, AnActionWhoseFolderIsGoneHoldsBackTheQueueAndCountsEveryTry) {
    start_dovecot();
    dovecot->seed("alice", "Work", {message_text("one")});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "Gone", true, 1));
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "Work", true, 1));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Done failed = replay(alice);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, core::CoreErrorKind::Network);
        const std::vector<std::string> queued = queue(alice);
        ASSERT_EQ(queued.size(), 2u);
        // last_error starts with the IMAP error text, and its attempts count equals the number of
        // replays so far.
        EXPECT_TRUE(queued[0].starts_with("flag|" + std::to_string(attempt) + "|IMAP: no response: ")) << queued[0];
        EXPECT_NE(queued[0].find("Mailbox doesn't exist: Gone"), std::string::npos) << queued[0];
        // "flag|N|" is 7 characters while N is a single digit, so the returned error is "network:
        // " + last_error.
        EXPECT_EQ(core::fmt_core_error(failed.error()), "network: " + queued[0].substr(7));
        EXPECT_EQ(queued[1], "flag|0|NULL");
        EXPECT_FALSE(slot_filled(alice, SessionKind::Other)) << "a failed action drops the session";
    }
    // Not one STORE was sent, not even for the Work action behind the blocked one.
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), "UID STORE"), 0u);
    EXPECT_EQ(server_flags("Work")[0].find("\\Flagged"), std::string::npos);
}

TEST_F(ReplayWithoutMove, AMoveIsCopyDeleteAndExpungeOfExactlyItsUids) {
    // The commands sent below show a COPY, a STORE of \Deleted and a UID EXPUNGE in place of a
    // MOVE.
    start_dovecot(true, false);
    dovecot->seed("alice", "Work",
                  {{message_text("moved"), "", std::nullopt}, {message_text("marked earlier"), "T", std::nullopt}});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "move", store::move_action_payload("Work", "Archive", 1));

    ASSERT_TRUE(replay(alice));
    EXPECT_EQ(sent(), (std::vector<std::string>{"SELECT \"Work\" (CONDSTORE)", "UID COPY 1 \"Archive\"",
                                                "UID STORE 1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 1"}));
    // The expunge of uid 1 alone leaves uid 2, already marked \Deleted, in place.
    EXPECT_EQ(server_flags("Work"), std::vector<std::string>{"uid=2 flags=\\Deleted"});
    EXPECT_EQ(dovecot->doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.subject", "mailbox", "Archive", "all"}),
              "hdr.subject=moved\n");
}

// Every failure of the replay against a scripted server (or none): the result, what is left in the
// queue, the log lines, the slot, and what the server received after the login.
TEST_F(Replay, Failures) {
    // Each case below sets out its queue, the scripted replies after login, and the expected
    // result, queue rows, log lines, slot state and received commands.
    core::LogCapture logs;
    // A canned SELECT reply: EXISTS, UIDVALIDITY, UIDNEXT and a tagged OK with READ-WRITE.
    const std::string selected = "* 1 EXISTS\r\n* OK [UIDVALIDITY 5] v\r\n* OK [UIDNEXT 9] n\r\n$ OK [READ-WRITE] s\r\n";
    // A tagged NO with code CANNOT, given as the failing reply.
    const std::string refused = "$ NO [CANNOT] refused\r\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, json>> actions;
        Lines replies;  // after the login; none: the account points nowhere
        std::string error;  // empty: success
        std::vector<std::string> queue;  // "kind|attempts|last_error" of what is left
        std::vector<std::string> log;
        bool session_kept;
        std::vector<std::string> commands;  // received after the login
        // Runs after the script is set and before the replay.
        std::function<void(store::Account&)> arrange = nullptr;
        // Runs right after the replay, before the queue and log checks, and removes what arrange
        // installed so later cases are unaffected.
        std::function<void()> after = nullptr;
    };
    // Both payloads act on uid 3 in Work.
    const json flag = store::flag_action_payload("\\Flagged", "Work", true, 3);
    const json keyword = store::keyword_action_payload("Work", "Projekt", true, 3);
    const Case cases[] = {
        {"an empty queue needs no server", {}, {}, "", {}, {}, false, {}},
        {"the server cannot be reached", {{"flag", flag}}, {}, "network: connection to localhost failed", {"flag|0|NULL"},
         {}, false, {}},
        {"the SELECT fails", {{"flag", flag}, {"flag", flag}}, {"$ NO [NONEXISTENT] gone\r\n"},
         "network: IMAP: no response: code: NONEXISTENT, info: \"gone\"",
         {"flag|1|IMAP: no response: code: NONEXISTENT, info: \"gone\"", "flag|0|NULL"}, {}, false,
         {"SELECT \"Work\"\r\n"}},
        {"a flag STORE fails", {{"flag", flag}}, {selected, refused},
         "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"flag|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"}},
        {"a MOVE fails", {{"move", store::move_action_payload("Work", "Archiv", 3)}}, {selected, refused},
         "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"move|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false,
         {"SELECT \"Work\"\r\n", "UID MOVE 3 \"Archiv\"\r\n"}},
        {"a move to a name with a line break fails like any other",
         {{"move", store::move_action_payload("Work", "A\r\nB", 3)}}, {selected, refused},
         "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"move|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false,
         {"SELECT \"Work\"\r\n", "UID MOVE 3 {4}\r\nA\r\nB\r\n"}},
        {"the EXPUNGE of a delete fails", {{"delete", store::delete_action_payload("Work", 3)}},
         {selected, reply::ok, refused}, "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"delete|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (\\Deleted)\r\n", "UID EXPUNGE 3\r\n"}},
        {"the search of a seen_all fails", {{"seen_all", store::seen_all_action_payload("Work")}}, {selected, refused},
         "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"seen_all|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false,
         {"SELECT \"Work\"\r\n", "UID SEARCH UNSEEN\r\n"}},
        {"refused keywords are given up and the replay goes on over the same session",
         {{"keyword", keyword}, {"keyword", store::keyword_action_payload("Work", "two words", true, 3)}, {"flag", flag}},
         {selected, refused, reply::ok}, "", {},
         {"warn tag Projekt not stored on the server: IMAP: no response: code: CANNOT, info: \"refused\"",
          "warn tag two words not stored on the server: IMAP: validate: invalid character in input: ' '"},
         true,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (Projekt)\r\n", "UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"}},
        {"a connection lost during a keyword store is an ordinary failure", {{"keyword", keyword}, {"flag", flag}},
         {selected, "CLOSE"}, "network: IMAP: connection lost",
         {"keyword|1|IMAP: connection lost", "flag|0|NULL"}, {}, false,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (Projekt)\r\n"}},
        {"an unknown kind is dropped after its SELECT", {{"undo", flag}, {"flag", flag}}, {selected, reply::ok}, "", {},
         {"warn unknown queued action undo, dropping"}, true,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"}},
        {"an unknown kind whose SELECT fails blocks the queue", {{"undo", flag}}, {refused},
         "network: IMAP: no response: code: CANNOT, info: \"refused\"",
         {"undo|1|IMAP: no response: code: CANNOT, info: \"refused\""}, {}, false, {"SELECT \"Work\"\r\n"}},
        {"a done action that cannot be deleted stays queued", {{"flag", flag}}, {selected, reply::ok},
         "storage: delete refused", {"flag|0|NULL"}, {}, true,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"},
         [&](store::Account&) {
             // The trigger aborts any DELETE on pending_actions, so the STORE succeeds but the
             // done action stays with attempts 0. The session is still kept.
             exec("CREATE TRIGGER refuse BEFORE DELETE ON pending_actions BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
         },
         [&] { exec("DROP TRIGGER refuse"); }},
        {"a failure that cannot be recorded keeps the session", {{"flag", flag}}, {selected, refused},
         "storage: record refused", {"flag|0|NULL"}, {}, true,
         {"SELECT \"Work\"\r\n", "UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"},
         [&](store::Account&) {
             // The trigger aborts the UPDATE that records a failure, so attempts stays 0. The
             // error is a storage error and the session is kept.
             exec("CREATE TRIGGER refuse BEFORE UPDATE ON pending_actions BEGIN SELECT RAISE(ABORT, 'record refused'); END");
         },
         [&] { exec("DROP TRIGGER refuse"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own account, so its queue and its scripted peer are separate.
        store::Account account = add_account("alice", auth::Secret::password("secret"));
        for (const auto& [kind, payload] : c.actions) enqueue(account, kind, payload);
        // With no replies nothing is scripted, and the account's connection to localhost fails.
        if (!c.replies.empty()) {
            // Every scripted peer first answers the login and then a CAPABILITY that includes
            // MOVE. The two commands these answer are skipped at the check below.
            Lines replies = {reply::logged_in, "* CAPABILITY IMAP4rev1 MOVE\r\n$ OK done\r\n"};
            replies.insert(replies.end(), c.replies.begin(), c.replies.end());
            script(account, replies);
        }
        if (c.arrange) c.arrange(account);
        // Only the log lines written by this case's replay are compared.
        const std::size_t logged = log_lines(logs).size();

        const Done result = replay(account);
        const std::string error = result ? "" : core::fmt_core_error(result.error());
        // Only a prefix of the error text is matched. An empty expectation requires success, and a
        // non-empty one requires a failure.
        EXPECT_TRUE(error.starts_with(c.error) && error.empty() == c.error.empty()) << error;
        if (c.after) c.after();
        EXPECT_EQ(queue(account), c.queue);
        const std::vector<std::string> all = log_lines(logs);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end()), c.log);
        EXPECT_EQ(slot_filled(account, SessionKind::Other), c.session_kept);
        if (!c.replies.empty()) {
            const Lines& received = peer_commands(account, SessionKind::Other);
            // The first two commands received are the login and the capability request, so they
            // are left out.
            EXPECT_EQ(Lines(received.begin() + 2, received.end()), c.commands);
        }
        // No replay in these cases sends an event.
        EXPECT_EQ(events(), std::vector<Event>{});
    }
}

// Behind an operation that keeps the Other session, the replay waits only so long, says so in
// the log and leaves the queue for the next push or pass; a slot freed in time is used as ever.
TEST_F(Replay, AReplayWaitsForABusySessionOnlySoLong) {
    // The replay takes the Other slot and waits for it at most replay_slot_wait. When that time
    // runs out it fails with a network error and leaves the queue untouched.
    start_dovecot();
    // make_engine rebuilds the engine so that the one-second wait takes effect.
    options.replay_slot_wait = std::chrono::seconds(1);
    make_engine();
    core::LogCapture logs;
    dovecot->seed("alice", "Work", {message_text("one")});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "Work", true, 1));

    // Holds the Other session, so the replay finds its slot busy.
    std::optional<HeldSlot> held = hold(alice, SessionKind::Other);
    ASSERT_TRUE(held);
    EXPECT_EQ(replay(alice), Done(std::unexpected(core::CoreError::network("connection busy for more than 1 s"))));
    EXPECT_EQ(log_lines(logs), std::vector<std::string>{"warn gave up waiting for the account's IMAP session: connection "
                                                        "busy for more than 1 s account=" + core::to_string(alice.id)});
    // The action was never tried, so attempts stays 0 and last_error stays NULL.
    EXPECT_EQ(queue(alice), std::vector<std::string>{"flag|0|NULL"}) << "nothing was tried";
    // Releasing the slot lets the next replay use it as usual.
    held.reset();

    ASSERT_TRUE(replay(alice));
    EXPECT_EQ(queue(alice), std::vector<std::string>{});
    EXPECT_EQ(server_flags("Work"), std::vector<std::string>{"uid=1 flags=\\Flagged"});
}

TEST_F(Replay, AQueueThatCannotBeReadOrWhoseAccountIsGoneIsLeftAsItIs) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    enqueue(alice, "flag", store::flag_action_payload("\\Seen", "Work", true, 1));
    // Cutting the payload off mid-object makes the queue unreadable, and the replay returns a
    // Storage error.
    exec("UPDATE pending_actions SET payload = '{\"folder\":'");
    const Done unreadable = replay(alice);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, core::CoreErrorKind::Storage) << unreadable.error().detail;

    const core::AccountId gone = core::new_id();
    // Foreign keys are turned off only for the insert, so a queued row can point to an account
    // that does not exist.
    exec("PRAGMA foreign_keys = OFF");
    exec("INSERT INTO pending_actions (account_id, kind, payload, created_at) VALUES ('" + core::to_string(gone) +
         "', 'flag', '{}', '2025-01-01T00:00:00Z')");
    exec("PRAGMA foreign_keys = ON");
    // The missing account gives not_found with its id, and its queue is left as it is.
    EXPECT_EQ(run(replay_pending_actions(engine, gone)),
              Done(std::unexpected(core::CoreError::not_found("account " + core::to_string(gone)))));
    // Neither failed replay counted an attempt, so both rows still show attempts 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_actions WHERE attempts = 0"), 2);
}

}  // namespace
}  // namespace ombrelin::sync::test
