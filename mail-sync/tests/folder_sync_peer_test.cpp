// Folder synchronisation against scripted servers, for what Dovecot will not do.
#include "sync_fixture.hpp"

#include <mail_store/messages.hpp>
#include <mail_sync/account_pass.hpp>

#include <ombrelin_testing/imap_peer.hpp>

#include <algorithm>
#include <atomic>

namespace ombrelin::sync::test {
namespace {

using Lines = testing::ImapPeer::Lines;

using reply::capabilities;
using reply::logged_in;
using reply::ok;

std::string selected(std::uint32_t exists, const std::string& permanent_flags, bool with_uidvalidity = true) {
    std::string reply = "* " + std::to_string(exists) + " EXISTS\r\n";
    if (with_uidvalidity) reply += "* OK [UIDVALIDITY 5] v\r\n";
    return reply + "* OK [UIDNEXT 1000] n\r\n* OK [PERMANENTFLAGS (" + permanent_flags + ")] p\r\n$ OK [READ-WRITE] s\r\n";
}

std::string search(std::uint32_t first, std::uint32_t last) {
    std::string reply = "* SEARCH";
    for (std::uint32_t uid = first; uid <= last; ++uid) reply += " " + std::to_string(uid);
    return reply + "\r\n" + ok;
}

std::string header_response(std::uint32_t uid, const std::string& flags, std::uint32_t size = 100) {
    const std::string header = "Subject: message " + std::to_string(uid) + "\r\nMessage-ID: <" + std::to_string(uid) +
                               "@example.org>\r\n\r\n";
    return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags + ") RFC822.SIZE " +
           std::to_string(size) + " INTERNALDATE \"07-Mar-2025 10:00:00 +0000\" BODY[HEADER] {" +
           std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
}

// The answer to one header chunk: the UIDs from `high` down to `low`.
std::string headers(std::uint32_t high, std::uint32_t low, const std::string& flags = "") {
    std::string reply;
    for (std::uint32_t uid = high; uid >= low; --uid) reply += header_response(uid, flags);
    return reply + ok;
}

// The answer to one message's body fetch.
std::string body_response(std::uint32_t uid, const std::string& raw) {
    return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(raw.size()) +
           "}\r\n" + raw + ")\r\n" + ok;
}

// Prefetch answers that carry no body: the messages stay body-less.
void no_bodies(Lines& replies, std::size_t count) { replies.insert(replies.end(), count, ok); }

// The first pass of a folder with the messages `newest` down to 1 (at most 9), each a day newer
// than the one below it, so that the prefetch asks for the highest UID first.
void first_pass(Lines& replies, std::uint32_t newest, std::uint32_t size = 100) {
    std::string reply;
    for (std::uint32_t uid = newest; uid >= 1; --uid) {
        std::string header = header_response(uid, "", size);
        header.replace(header.find("07-Mar-2025"), 11, "0" + std::to_string(uid) + "-Mar-2025");
        reply += header;
    }
    replies.insert(replies.end(), {selected(newest, "\\Seen"), search(1, newest), search(1, newest), reply + ok});
}

// A later pass of that folder with nothing new: up to its prefetch.
void later_pass(Lines& replies, std::uint32_t newest) {
    replies.insert(replies.end(), {selected(newest, "\\Seen"), search(1, newest), search(1, newest), ok});
}

std::string body_fetch(std::uint32_t uid) { return "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])\r\n"; }

class ScriptedFolderSync : public SyncTest {
protected:
    store::Account account_at(const testing::ImapPeer& peer) {
        store::Account account = add_account("alice", auth::Secret::password("secret"));
        account.imap.port = peer.port();
        return account;
    }

    const testing::ServerCertificate certificate = ca.issue();
};

TEST_F(ScriptedFolderSync, KeywordsAreLeftAloneWhereTheServerTakesNoneAndAResponseWithoutUidIsIgnored) {
    Lines replies = {logged_in, capabilities,
                     // The first pass: two new messages carrying a keyword, and a response without UID.
                     selected(2, "\\Seen \\Flagged"), search(1, 2), search(1, 2),
                     header_response(2, "Projekt") + "* 1 FETCH (FLAGS (\\Seen) RFC822.SIZE 7)\r\n" +
                         header_response(1, "\\Seen Projekt") + ok};
    no_bodies(replies, 2);
    // The second pass refreshes their flags and keywords.
    replies.insert(replies.end(), {selected(2, "\\Seen \\Flagged"), search(1, 2), search(1, 2),
                                   "* 1 FETCH (UID 1 FLAGS (\\Flagged Projekt))\r\n"
                                   "* 2 FETCH (UID 2 FLAGS (Projekt Wichtig))\r\n" + ok});
    no_bodies(replies, 2);
    testing::ImapPeer peer(certificate, "* OK ready\r\n", replies);
    const store::Account alice = account_at(peer);
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows("SELECT uid, flags FROM messages ORDER BY uid"), (std::vector<std::string>{"1|1", "2|0"}));
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows("SELECT uid, flags FROM messages ORDER BY uid"), (std::vector<std::string>{"1|2", "2|0"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_tags"), 0);
    EXPECT_EQ(store::with_cache_folder_keywords(engine->store(), inbox.id), false);
    drop_session(alice, SessionKind::Sync);
    EXPECT_EQ(peer.commands().size(), replies.size());
}

TEST_F(ScriptedFolderSync, AFailedThirdHeaderChunkStoresNothingAndTheNextPassAsksForTheSameUids) {
    Lines replies = {logged_in, capabilities};
    for (int pass = 0; pass < 2; ++pass) {
        replies.insert(replies.end(), {selected(450, "\\Seen \\*"), search(1, 450), search(1, 450), headers(450, 251),
                                       headers(250, 51)});
        replies.push_back(pass == 0 ? "$ NO [SERVERBUG] chunk lost\r\n" : headers(50, 1));
    }
    no_bodies(replies, 10);
    testing::ImapPeer peer(certificate, "* OK ready\r\n", replies);
    const store::Account alice = account_at(peer);
    const FolderEntry lists = add_folder(alice, "Listen");

    const Done failed = sync(alice, lists);
    ASSERT_FALSE(failed);
    EXPECT_EQ(core::fmt_core_error(failed.error()),
              "network: IMAP: no response: code: SERVERBUG, info: \"chunk lost\"");
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_EQ(rows("SELECT uidvalidity, uidnext FROM folders WHERE id = " + std::to_string(lists.id)),
              std::vector<std::string>{"NULL|NULL"});
    EXPECT_EQ(events(), std::vector<core::SyncEvent>{});

    ASSERT_TRUE(sync(alice, lists));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 450);

    drop_session(alice, SessionKind::Sync);
    std::vector<std::string> header_fetches;
    for (const std::string& command : peer.commands()) {
        if (command.find("BODY.PEEK[HEADER]") != std::string::npos) header_fetches.push_back(command);
    }
    const std::string items = " (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])\r\n";
    const std::vector<std::string> one_pass = {"UID FETCH 251:450" + items, "UID FETCH 51:250" + items,
                                               "UID FETCH 1:50" + items};
    std::vector<std::string> both = one_pass;
    both.insert(both.end(), one_pass.begin(), one_pass.end());
    EXPECT_EQ(header_fetches, both);
}

// A server that cannot hand out one message (it answers its FETCH with NO) keeps only that one
// body-less: the prefetch goes on with the older messages and the folder is synchronised. The next
// pass asks for it again and says so only at debug level.
TEST_F(ScriptedFolderSync, AMessageWhoseBodyTheServerRefusesIsSkippedAndWarnedAboutOnce) {
    core::LogCapture logs;
    const DebugLogging debug;
    const std::string refusal = "$ NO [SERVERBUG] Internal error occurred\r\n";
    Lines replies = {logged_in, capabilities};
    first_pass(replies, 3);
    replies.insert(replies.end(), {body_response(3, "Subject: drei\r\n\r\nDrei\r\n"), refusal,
                                   body_response(1, "Subject: eins\r\n\r\nEins\r\n")});
    later_pass(replies, 3);
    replies.push_back(refusal);
    testing::ImapPeer peer(certificate, "* OK ready\r\n", replies);
    const store::Account alice = account_at(peer);
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    ASSERT_TRUE(sync(alice, inbox));
    const std::string bodies = "SELECT m.uid, m.body_state, b.text_plain FROM messages m LEFT JOIN message_bodies b "
                               "ON b.message_id = m.id ORDER BY m.uid";
    EXPECT_EQ(rows(bodies), (std::vector<std::string>{"1|1|Eins\r\n", "2|0|NULL", "3|1|Drei\r\n"}));
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows(bodies), (std::vector<std::string>{"1|1|Eins\r\n", "2|0|NULL", "3|1|Drei\r\n"}));
    const std::string skipped = "message body skipped: network: IMAP: no response: code: SERVERBUG, info: "
                                "\"Internal error occurred\" account=" + core::to_string(alice.id) + " folder=INBOX uid=2";
    EXPECT_EQ(log_lines(logs), (std::vector<std::string>{"warn " + skipped, "debug " + skipped}));
    drop_session(alice, SessionKind::Sync);
    EXPECT_EQ(peer.commands().size(), replies.size());
    EXPECT_EQ(peer.commands().back(), body_fetch(2));
}

// A refusal whose response code speaks for the whole server (RFC 5530) says nothing about the
// message: the folder fails on it, its older messages are not asked for, and the pass stops there,
// so that the account shows the failure and the next pass tries again. Codes are atoms: any case.
TEST_F(ScriptedFolderSync, ARefusalThatSpeaksForTheServerFailsTheFolderAndEndsThePass) {
    core::LogCapture logs;
    for (const std::string code : {"UNAVAILABLE", "LIMIT", "OVERQUOTA", "InUse", "contactadmin"}) {
        SCOPED_TRACE(code);
        store::Account alice = add_account("alice", auth::Secret::password("secret"));
        Lines replies = {logged_in, capabilities, reply::list({R"(() "/" "INBOX")", R"(() "/" "Archiv")"})};
        first_pass(replies, 3);
        replies.insert(replies.end(), {body_response(3, "Subject: drei\r\n\r\nDrei\r\n"),
                                       "$ NO [" + code + "] Try again later\r\n",
                                       // For a prefetch that would go on, and a pass that would.
                                       body_response(1, "Subject: eins\r\n\r\nEins\r\n"), reply::empty_folder});
        script(alice, replies);
        const std::size_t logged = log_lines(logs).size();

        const Done failed = run(sync_account(engine, alice.id));
        ASSERT_FALSE(failed);
        const std::string refusal = "IMAP: no response: code: " + code + ", info: \"Try again later\"";
        const std::string error = "network: \u201EINBOX\u201C: " + refusal;
        EXPECT_EQ(core::fmt_core_error(failed.error()), error);
        EXPECT_EQ(events().back(), ev::failed(alice, error));
        EXPECT_EQ(rows("SELECT m.uid, m.body_state FROM messages m JOIN folders f ON f.id = m.folder_id "
                       "WHERE f.account_id = '" + core::to_string(alice.id) + "' ORDER BY m.uid"),
                  (std::vector<std::string>{"1|0", "2|0", "3|1"}));
        const std::vector<std::string> all = log_lines(logs);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end()),
                  std::vector<std::string>{"warn folder sync failed: network: " + refusal +
                                           " account=" + core::to_string(alice.id) + " folder=INBOX"});
        const Lines& commands = peer_commands(alice, SessionKind::Sync);
        EXPECT_EQ(commands.back(), body_fetch(2)) << "neither the older message nor the next folder";
    }
}

// A body answer without content (an empty literal or string) is not the message when its header
// fetch gave it a size: it stays without body, warned about once, the next pass asks again, and
// opening it reports the empty answer until the server sends the message. A message the server
// itself calls empty is stored as such. NIL is how a server answers for a message that another
// session expunged: that message stays without body silently, as one gone from the server.
TEST_F(ScriptedFolderSync, AnAnswerWithoutContentIsStoredOnlyForAMessageWithoutSize) {
    enum class Outcome { stored, empty, gone };
    struct Case {
        const char* answer;
        std::uint32_t size;
        Outcome outcome;
    };
    const Case cases[] = {{"{0}\r\n", 100, Outcome::empty}, {"\"\"", 100, Outcome::empty},
                          {"NIL", 100, Outcome::gone},       {"{0}\r\n", 0, Outcome::stored},
                          {"NIL", 0, Outcome::gone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " for size " + std::to_string(c.size));
        core::LogCapture logs;
        const DebugLogging debug;
        const std::string answer = "* 1 FETCH (UID 1 BODY[] " + std::string(c.answer) + ")\r\n" + ok;
        Lines replies = {logged_in, capabilities};
        first_pass(replies, 1, c.size);
        replies.push_back(answer);
        if (c.outcome != Outcome::stored) {
            later_pass(replies, 1);
            replies.push_back(answer);
        }
        testing::ImapPeer peer(certificate, "* OK ready\r\n", replies);
        store::Account alice = account_at(peer);
        const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
        const std::string bodies = "SELECT m.uid, m.body_state, b.text_plain FROM messages m LEFT JOIN message_bodies b "
                                   "ON b.message_id = m.id WHERE m.folder_id = " + std::to_string(inbox.id);

        ASSERT_TRUE(sync(alice, inbox));
        if (c.outcome == Outcome::stored) {
            EXPECT_EQ(rows(bodies), std::vector<std::string>{"1|1|"});
            EXPECT_EQ(log_lines(logs), std::vector<std::string>{});
            drop_session(alice, SessionKind::Sync);
            continue;
        }
        ASSERT_TRUE(sync(alice, inbox));
        EXPECT_EQ(rows(bodies), std::vector<std::string>{"1|0|NULL"});
        const std::string skipped = "message body skipped: network: Der Server liefert die Nachricht ohne Inhalt "
                                    "account=" + core::to_string(alice.id) + " folder=INBOX uid=1";
        const std::vector<std::string> warned_once = {"warn " + skipped, "debug " + skipped};
        EXPECT_EQ(log_lines(logs), c.outcome == Outcome::empty ? warned_once : std::vector<std::string>{});
        drop_session(alice, SessionKind::Sync);
        const Lines& commands = peer.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), body_fetch(1)), 2);

        // Opening it: the same answer fails without costing the session; the message, once sent, is stored.
        testing::ImapPeer opening(certificate, "* OK ready\r\n",
                                  {logged_in, capabilities, selected(1, "\\Seen"), answer,
                                   body_response(1, "Subject: eins\r\n\r\nEins\r\n")});
        alice.imap.port = opening.port();
        save(alice);
        const std::int64_t id = count("SELECT id FROM messages WHERE folder_id = " + std::to_string(inbox.id));
        const Done refused = run(fetch_body(engine, id));
        ASSERT_FALSE(refused);
        EXPECT_EQ(core::fmt_core_error(refused.error()), c.outcome == Outcome::empty
                                                             ? "network: Der Server liefert die Nachricht ohne Inhalt"
                                                             : "not found: Nachricht nicht mehr auf dem Server");
        EXPECT_EQ(rows(bodies), std::vector<std::string>{"1|0|NULL"});
        EXPECT_TRUE(slot_filled(alice, SessionKind::Other));
        ASSERT_TRUE(run(fetch_body(engine, id)));
        EXPECT_EQ(rows(bodies), std::vector<std::string>{"1|1|Eins\r\n"});
        drop_session(alice, SessionKind::Other);
        EXPECT_EQ(opening.commands().size(), 5u);
    }
}

// A message deleted or moved on this machine while its body is on the way (the local change
// removes its row) leaves nothing behind: its body is dropped with a debug line and the prefetch
// goes on with the others. Fetched on demand, it is a message unknown now.
TEST_F(ScriptedFolderSync, ABodyWhoseMessageWasRemovedHereMeanwhileIsDropped) {
    core::LogCapture logs;
    const DebugLogging debug;
    // What the trash and move commands do to the row, at the moment the server gets the FETCH.
    std::atomic<int> removed = 0;
    const auto remove_at = [this, &removed](std::uint32_t uid) {
        return [this, &removed, uid](const std::string& command) {
            if (command != body_fetch(uid)) return;
            const std::int64_t id = count("SELECT id FROM messages WHERE uid = " + std::to_string(uid));
            auto held = engine->store().hold();
            if (store::delete_message(held->connection(), id)) ++removed;
        };
    };
    Lines replies = {logged_in, capabilities};
    first_pass(replies, 3);
    replies.insert(replies.end(), {body_response(3, "Subject: drei\r\n\r\nDrei\r\n"),
                                   body_response(2, "Subject: zwei\r\n\r\nZwei\r\n"),
                                   body_response(1, "Subject: eins\r\n\r\nEins\r\n")});
    testing::ImapPeer peer(certificate, "* OK ready\r\n", replies, true, remove_at(2));
    store::Account alice = account_at(peer);
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(removed.load(), 1);
    EXPECT_EQ(rows("SELECT m.uid, m.body_state, b.text_plain FROM messages m LEFT JOIN message_bodies b "
                   "ON b.message_id = m.id ORDER BY m.uid"),
              (std::vector<std::string>{"1|1|Eins\r\n", "3|1|Drei\r\n"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_bodies"), 2);
    EXPECT_EQ(log_lines(logs), std::vector<std::string>{"debug message body dropped: the message is no longer stored "
                                                        "account=" + core::to_string(alice.id) + " folder=INBOX uid=2"});
    drop_session(alice, SessionKind::Sync);

    const std::int64_t one = count("SELECT id FROM messages WHERE uid = 1");
    exec("DELETE FROM message_bodies WHERE message_id = " + std::to_string(one) +
         "; UPDATE messages SET body_state = 0 WHERE id = " + std::to_string(one));
    testing::ImapPeer opening(certificate, "* OK ready\r\n",
                              {logged_in, capabilities, selected(3, "\\Seen"),
                               body_response(1, "Subject: eins\r\n\r\nEins\r\n")},
                              true, remove_at(1));
    alice.imap.port = opening.port();
    save(alice);
    const Done gone = run(fetch_body(engine, one));
    ASSERT_FALSE(gone);
    EXPECT_EQ(core::fmt_core_error(gone.error()), "not found: record");
    EXPECT_EQ(removed.load(), 2);
    EXPECT_EQ(rows("SELECT message_id FROM message_bodies"), std::vector<std::string>{std::to_string(count(
                                                                 "SELECT id FROM messages WHERE uid = 3"))});
    drop_session(alice, SessionKind::Other);
    EXPECT_EQ(opening.commands().back(), body_fetch(1));
}

TEST_F(ScriptedFolderSync, ASelectWithoutUidValidityFailsBeforeAnythingIsWritten) {
    testing::ImapPeer peer(certificate, "* OK ready\r\n",
                           {logged_in, capabilities, selected(3, "\\Seen", false)});
    const store::Account alice = account_at(peer);
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(store::with_cache_set_folder_keywords(engine->store(), inbox.id, true));
    const Done failed = sync(alice, inbox);
    ASSERT_FALSE(failed);
    EXPECT_EQ(core::fmt_core_error(failed.error()), "network: server response not understood: SELECT without UIDVALIDITY");
    drop_session(alice, SessionKind::Sync);
    EXPECT_EQ(store::with_cache_folder_keywords(engine->store(), inbox.id), true)
        << "the keyword flag is written only after a good SELECT";
    EXPECT_EQ(peer.commands().back(), "SELECT \"INBOX\"\r\n");
}

TEST_F(ScriptedFolderSync, AHighestModseqBeyondTheSignedRangeIsStoredAsNoneAndTheNextPassRunsInFull) {
    struct Case {
        const char* modseq;
        const char* stored;
        std::size_t searches;  // over two passes
    };
    const Case cases[] = {
        {"9223372036854775807", "9223372036854775807", 2},  // the second pass takes the shortcut
        {"9223372036854775808", "NULL", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modseq);
        const std::string select = "* 1 EXISTS\r\n* OK [UIDVALIDITY 5] v\r\n* OK [UIDNEXT 2] n\r\n* OK [HIGHESTMODSEQ " +
                                   std::string(c.modseq) + "] m\r\n$ OK [READ-WRITE] s\r\n";
        const std::string nothing = "* SEARCH\r\n" + ok;
        Lines replies = {logged_in, "* CAPABILITY IMAP4rev1 CONDSTORE\r\n" + ok, select, nothing, nothing, select};
        if (c.searches == 4) replies.insert(replies.end(), {nothing, nothing});
        testing::ImapPeer peer(certificate, "* OK ready\r\n", replies);
        const store::Account alice = account_at(peer);
        const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
        ASSERT_TRUE(sync(alice, inbox));
        EXPECT_EQ(rows("SELECT highest_modseq FROM folders WHERE id = " + std::to_string(inbox.id)),
                  std::vector<std::string>{c.stored});
        ASSERT_TRUE(sync(alice, inbox));
        drop_session(alice, SessionKind::Sync);
        const Lines& commands = peer.commands();
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& command) { return command.starts_with("UID SEARCH"); }),
                  static_cast<std::ptrdiff_t>(c.searches));
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
