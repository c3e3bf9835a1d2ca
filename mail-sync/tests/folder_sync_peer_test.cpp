// Folder synchronisation against scripted servers, for what Dovecot will not do.
#include "sync_fixture.hpp"

#include <ombrelin_testing/imap_peer.hpp>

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

std::string header_response(std::uint32_t uid, const std::string& flags) {
    const std::string header = "Subject: message " + std::to_string(uid) + "\r\nMessage-ID: <" + std::to_string(uid) +
                               "@example.org>\r\n\r\n";
    return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags +
           ") RFC822.SIZE 100 INTERNALDATE \"07-Mar-2025 10:00:00 +0000\" BODY[HEADER] {" +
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
// body-less: the prefetch goes on with the older messages and the folder is synchronised.
TEST_F(ScriptedFolderSync, AMessageWhoseBodyTheServerRefusesIsSkipped) {
    core::LogCapture logs;
    // Message 3 is the newest, message 1 the oldest: the prefetch asks for 3, 2, 1.
    std::string new_headers;
    for (std::uint32_t uid = 3; uid >= 1; --uid) {
        std::string header = header_response(uid, "");
        header.replace(header.find("07-Mar-2025"), 11, "0" + std::to_string(uid) + "-Mar-2025");
        new_headers += header;
    }
    testing::ImapPeer peer(certificate, "* OK ready\r\n",
                           {logged_in, capabilities, selected(3, "\\Seen"), search(1, 3), search(1, 3), new_headers + ok,
                            body_response(3, "Subject: drei\r\n\r\nDrei\r\n"),
                            "$ NO [SERVERBUG] Internal error occurred\r\n",
                            body_response(1, "Subject: eins\r\n\r\nEins\r\n")});
    const store::Account alice = account_at(peer);
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows("SELECT m.uid, m.body_state, b.text_plain FROM messages m LEFT JOIN message_bodies b "
                   "ON b.message_id = m.id ORDER BY m.uid"),
              (std::vector<std::string>{"1|1|Eins\r\n", "2|0|NULL", "3|1|Drei\r\n"}));
    EXPECT_EQ(log_lines(logs), std::vector<std::string>{
                                   "warn message body skipped: network: IMAP: no response: code: SERVERBUG, info: "
                                   "\"Internal error occurred\" account=" + core::to_string(alice.id) + " folder=INBOX uid=2"});
    drop_session(alice, SessionKind::Sync);
    EXPECT_EQ(peer.commands().back(), "UID FETCH 1 (UID BODY.PEEK[])\r\n");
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
