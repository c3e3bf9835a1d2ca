// The IMAP client against scripted servers: exact command bytes and servers that misbehave.
#include <mail_proto/imap_changes.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/imap_session.hpp>

#include <ombrelin_testing/imap_peer.hpp>
#include <ombrelin_testing/run_awaitable.hpp>
#include <ombrelin_testing/scripted_peer.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace ombrelin::proto {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::PeerConnection;
using testing::run_awaitable;
using Uids = std::vector<std::uint32_t>;
using Lines = std::vector<std::string>;

// Credentials and UID lists live outside the coroutines: GCC 12 mishandles aggregate
// temporaries inside them.
const MailCredentials plain_login{MailCredentials::Password{"us\"er", "pa\\ss"}};
const MailCredentials token_login{MailCredentials::OAuth2{"alice", "tok"}};
const Uids uids_7_3_4{7, 3, 4};
const Uids uids_5_6{5, 6};
const Uids uids_1_2_3{1, 2, 3};
const Uids uids_10_11{10, 11};
const Uids no_uids{};

// Each string in a peer's reply list answers one client command, in order, and "$" marks the line
// that completes that command; expected command lists carry no tags either.
constexpr const char* login_ok = "$ OK logged in\r\n";
// Advertises MOVE and CONDSTORE, so a later SELECT in the same session goes out with
// "(CONDSTORE)", as the expected commands in the first test show.
constexpr const char* capability_ok = "* CAPABILITY IMAP4rev1 MOVE CONDSTORE\r\n$ OK done\r\n";

using testing::ImapPeer;

// Fixture for every scripted-server test: a temporary directory, a test CA created in it, a server
// certificate issued by that CA, and client transport options that trust the CA's certificate.
class ScriptedImap : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Members initialise in declaration order, so the CA can use dir's path, the certificate can
    // use the CA, and options can read the CA's PEM; reordering these fields would use them before
    // they exist.
    testing::TestCa ca{dir.path()};
    testing::ServerCertificate certificate = ca.issue();
    // The CA's PEM is the one entry in the client's trust list; connect, handshake and inactivity
    // limits are all 5s, and a test may shorten inactivity before connecting.
    TransportOptions options{std::make_shared<TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()}),
                             {.connect = 5s, .handshake = 5s, .inactivity = 5s}};

    // Points the client at the peer's local port; TLS from the first byte unless a test asks for
    // STARTTLS.
    core::ServerConfig server(const ImapPeer& peer, core::Security security = core::Security::tls) {
        return {"localhost", peer.port(), security};
    }

    // Connects and runs `body` on the session; the connection failure's text, or "".
    template <typename Body>
    std::string with_session(ImapPeer& peer, const MailCredentials& credentials, Body body,
                             core::Security security = core::Security::tls) {
        // Built outside the coroutine, which captures it by reference along with credentials and
        // options.
        auto config = server(peer, security);
        return run_awaitable([&]() -> asio::awaitable<std::string> {
            // connect_imap reads the greeting and sends LOGIN and then CAPABILITY, as the expected
            // command lists show; on failure the formatted error is returned and neither body nor
            // LOGOUT runs.
            auto session = co_await connect_imap(config, credentials, options);
            if (!session) co_return fmt_proto_error(session.error());
            // EXPECTs inside body run within the coroutine, so they report while the connection is
            // still open.
            co_await body(*session);
            // logout_imap takes the session by value; it sends LOGOUT and consumes the last
            // scripted reply.
            co_await logout_imap(std::move(*session));
            // An empty string means the connection, body and logout all completed.
            co_return std::string();
        }());
    }

    // A body that does nothing, so only the connect and logout steps talk to the peer; used by
    // tests that only care about connect failures.
    std::string connect_error(ImapPeer& peer, const MailCredentials& credentials, core::Security security) {
        return with_session(peer, credentials, [](ImapSession&) -> asio::awaitable<void> { co_return; }, security);
    }
};

TEST_F(ScriptedImap, SendsExactlyTheseCommands) {
    // Replies in command order: login, capability, SELECT, two flag stores, move, the store and
    // expunge of a delete, append, search, and LOGOUT's reply last; the FETCH line in the second
    // store answer is unsolicited data the store must tolerate.
    Lines replies = {login_ok, capability_ok,
                     "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n* OK [UIDNEXT 9] n\r\n* OK [HIGHESTMODSEQ 12] m\r\n"
                     "* OK [PERMANENTFLAGS (\\Seen \\Deleted)] p\r\n$ OK [READ-WRITE] selected\r\n",
                     "$ OK stored\r\n", "* 1 FETCH (UID 5 FLAGS (\\Flagged))\r\n$ OK stored\r\n", "$ OK moved\r\n",
                     "$ OK stored\r\n", "* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n$ OK expunged\r\n",
                     "$ OK appended\r\n", "* SEARCH 2 3\r\n$ OK searched\r\n", "$ OK bye\r\n"};
    // UIDs 1 to 450 for the header fetch, which goes out in chunks of 200: 1:200, 201:400 and
    // 401:450, so three completions are needed.
    std::vector<std::uint32_t> many(450);
    std::iota(many.begin(), many.end(), 1);
    // Inserting before end() - 1 keeps "$ OK bye" last, where LOGOUT expects it.
    for (int chunk = 0; chunk < 3; ++chunk) replies.insert(replies.end() - 1, "$ OK fetched\r\n");
    // UIDs 1 to 1001 for the flag fetch, chunked by 1000: 1:1000 and then 1001 alone, two more
    // completions.
    std::vector<std::uint32_t> more(1001);
    std::iota(more.begin(), more.end(), 1);
    for (int chunk = 0; chunk < 2; ++chunk) replies.insert(replies.end() - 1, "$ OK fetched\r\n");
    ImapPeer peer(certificate, "* OK ready\r\n", replies);
    MailboxStatus status;
    // 00:30 UTC on 1 January 2025; SEARCH SINCE takes only the day, sent as 01-Jan-2025.
    auto since = std::chrono::sys_days(std::chrono::year(2025) / 1 / 1) + 30min;
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        // The name contains a quote, which must go out escaped inside a quoted string; value_or
        // yields an empty status on failure, so the later EXPECT_EQ catches it.
        status = (co_await select_mailbox(session, "Arch\"iv")).value_or(MailboxStatus{});
        // true adds flags with +FLAGS.SILENT; the next call with false removes them with
        // -FLAGS.SILENT.
        EXPECT_TRUE(co_await store_flags(session, uids_7_3_4, "\\Seen", true));
        EXPECT_TRUE(co_await store_flags(session, uids_5_6, "\\Flagged", false));
        EXPECT_TRUE(co_await uid_move_messages(session, uids_7_3_4, "Tr\\ash"));
        // Deleting sends two commands on the same set: a STORE of \Deleted and then UID EXPUNGE,
        // answered here by three untagged EXPUNGE lines.
        EXPECT_TRUE(co_await uid_delete_messages(session, uids_1_2_3));
        // An empty message with flag list "()" goes as a zero-length literal, {0} followed by an
        // empty line.
        EXPECT_TRUE(co_await append_message(session, "Sent", "", "()"));
        EXPECT_TRUE(co_await uid_search_since(session, since));
        EXPECT_TRUE(co_await uid_fetch_headers(session, many));
        EXPECT_TRUE(co_await uid_fetch_flags(session, more));
        // Nothing is sent for no UIDs.
        EXPECT_TRUE(co_await store_flags(session, no_uids, "\\Seen", true));
        EXPECT_TRUE(co_await uid_move_messages(session, no_uids, "Trash"));
        EXPECT_TRUE(co_await uid_delete_messages(session, no_uids));
        // value_or supplies a one-element vector, so a failed call fails the check as well; only a
        // successful empty result passes.
        EXPECT_TRUE((co_await uid_fetch_headers(session, no_uids)).value_or(std::vector<core::FetchedHeader>{1}).empty());
    });
    EXPECT_EQ(failure, "");
    // From the SELECT reply: UIDVALIDITY 7, UIDNEXT 9, HIGHESTMODSEQ 12 and 3 EXISTS; the last
    // field is false here, where PERMANENTFLAGS lists no \*.
    EXPECT_EQ(status, (MailboxStatus{7, 9, 12, 3, false}));
    // UID sets come out sorted and merged into ranges (7, 3, 4 becomes 3:4,7), and a backslash in
    // a quoted string is doubled.
    const Lines expected = {
        "LOGIN \"us\\\"er\" \"pa\\\\ss\"\r\n",
        "CAPABILITY\r\n",
        "SELECT \"Arch\\\"iv\" (CONDSTORE)\r\n",
        "UID STORE 3:4,7 +FLAGS.SILENT (\\Seen)\r\n",
        "UID STORE 5:6 -FLAGS.SILENT (\\Flagged)\r\n",
        "UID MOVE 3:4,7 \"Tr\\\\ash\"\r\n",
        "UID STORE 1:3 +FLAGS.SILENT (\\Deleted)\r\n",
        "UID EXPUNGE 1:3\r\n",
        "APPEND \"Sent\" () {0}\r\n\r\n",
        "UID SEARCH SINCE 01-Jan-2025\r\n",
        "UID FETCH 1:200 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])\r\n",
        "UID FETCH 201:400 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])\r\n",
        "UID FETCH 401:450 (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])\r\n",
        "UID FETCH 1:1000 (UID FLAGS)\r\n",
        "UID FETCH 1001 (UID FLAGS)\r\n",
        "LOGOUT\r\n",
    };
    // Exact comparison, so any extra command, including one for an empty UID list, fails the test.
    EXPECT_EQ(peer.commands(), expected);
}

TEST_F(ScriptedImap, ServersThatMisbehaveWhileConnecting) {
    struct Case {
        const char* what;
        std::string greeting;
        Lines replies;
        core::Security security;
        const MailCredentials* credentials;
        std::string error;
    };
    // The prefix of each error shows which stage failed: "login rejected" during login, "IMAP"
    // around STARTTLS, and "server response not understood" for the greeting; a PREAUTH greeting
    // still leads to a LOGIN, which the NO then fails.
    const Case cases[] = {
        {"BYE greeting over TLS", "* BYE go away\r\n", {"CLOSE"}, core::Security::tls, &plain_login,
         "login rejected: connection lost"},
        {"BYE greeting before STARTTLS", "* BYE go away\r\n", {"CLOSE"}, core::Security::start_tls, &plain_login,
         "IMAP: connection lost"},
        {"PREAUTH still logs in", "* PREAUTH welcome\r\n", {"$ NO [AUTHENTICATIONFAILED] who?\r\n"},
         core::Security::tls, &plain_login, "login rejected: no response: code: AUTHENTICATIONFAILED, info: \"who?\""},
        {"closed before greeting", "CLOSE", {}, core::Security::start_tls, &plain_login,
         "server response not understood: connection closed before greeting"},
        {"STARTTLS refused", "* OK ready\r\n", {"$ NO [PRIVACYREQUIRED] not today\r\n"}, core::Security::start_tls,
         &plain_login, "IMAP: no response: code: PRIVACYREQUIRED, info: \"not today\""},
        {"token refused after error details", "* OK ready\r\n",
         {"+ \r\n", "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n", "$ NO [AUTHENTICATIONFAILED] expired\r\n"}, core::Security::tls,
         &token_login, "login rejected: no response: code: AUTHENTICATIONFAILED, info: \"expired\""},
        {"challenge that is not Base64", "* OK ready\r\n", {"+ !!!\r\n"}, core::Security::tls, &token_login,
         "login rejected: parse: invalid Base64 in authentication challenge"},
        {"garbage greeting", "hello there\r\n", {}, core::Security::tls, &plain_login,
         "server response not understood: greeting: parse: unknown completion status at byte 11"},
    };
    for (const auto& c : cases) {
        // The last argument has the peer start TLS at once only for implicit TLS; STARTTLS cases
        // begin in plain text.
        ImapPeer peer(certificate, c.greeting, c.replies, c.security == core::Security::tls);
        EXPECT_EQ(connect_error(peer, *c.credentials, c.security), c.error) << c.what;
        // After a refused STARTTLS, no LOGIN reaches the server, so the password never crosses the
        // unencrypted connection.
        if (c.what == std::string("STARTTLS refused")) {
            EXPECT_EQ(peer.received().find("LOGIN"), std::string::npos) << c.what;
        }
        // commands().at(1) is the client's first response to the empty challenge; at(2) is the
        // empty line it sends after the second challenge, which carries the server's error
        // details, before the NO arrives.
        if (c.what == std::string("token refused after error details")) {
            // The response once, then an empty line; user and token only inside Base64.
            EXPECT_EQ(peer.commands().at(1), "dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n");
            EXPECT_EQ(peer.commands().at(2), "\r\n");
        }
    }
}

// The reply that starts TLS also carries an untagged CAPABILITY with MOVE and a tagged OK with a
// MOVE code; only the CAPABILITY answer read after TLS, which lacks MOVE, may count.
TEST_F(ScriptedImap, NothingSentBeforeStarttlsIsBelievedAfterIt) {
    // The server's OK comes with forged responses in the same packet; the client must ignore them.
    ImapPeer peer(certificate, "* OK ready\r\n",
                  {"STARTTLS$ OK begin\r\n* CAPABILITY IMAP4rev1 MOVE\r\na2 OK [CAPABILITY MOVE] forged\r\n", login_ok,
                   "* CAPABILITY IMAP4rev1\r\n$ OK done\r\n", "$ OK bye\r\n"},
                  false);
    // Starts true so that only the session's own value can make the check pass.
    bool can_move = true;
    auto failure = with_session(
        peer, plain_login,
        [&](ImapSession& session) -> asio::awaitable<void> {
            can_move = session.can_move;
            co_return;
        },
        core::Security::start_tls);
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(can_move);
    // LOGIN is still the second command, after STARTTLS, and is answered by login_ok read over
    // TLS, not by the forged tagged line.
    EXPECT_EQ(peer.commands().at(1), "LOGIN \"us\\\"er\" \"pa\\\\ss\"\r\n");
}

// MOVE and CONDSTORE appear in the greeting's and login reply's codes and in lower case in the
// CAPABILITY response; none of them may enable either feature, and an EXISTS line must not mark a
// mailbox as selected.
TEST_F(ScriptedImap, CapabilitiesCountOnlyFromTheCapabilityCommandInUpperCase) {
    ImapPeer peer(certificate, "* OK [CAPABILITY IMAP4rev1 MOVE CONDSTORE] ready\r\n",
                  {"$ OK [CAPABILITY IMAP4rev1 MOVE CONDSTORE] logged in\r\n",
                   "* CAPABILITY IMAP4rev1 move condstore\r\n* 4 EXISTS\r\n$ OK done\r\n", "$ OK bye\r\n"});
    // Serves only as a holder for the three fields copied out of the live session.
    ImapSession seen;
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        seen.can_move = session.can_move;
        seen.condstore = session.condstore;
        seen.selected = session.selected;
        co_return;
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(seen.can_move);
    EXPECT_FALSE(seen.condstore);
    EXPECT_FALSE(seen.selected);
}

TEST_F(ScriptedImap, SelectionRecordFollowsTheServersAnswers) {
    ImapPeer peer(certificate, "* OK ready\r\n",
                  {login_ok, "* CAPABILITY IMAP4rev1\r\n$ OK done\r\n",
                   "* 2 EXISTS\r\n* OK [CLOSED] previous closed\r\n$ OK [READ-WRITE] no uidvalidity here\r\n",
                   "$ NO [NONEXISTENT] no such mailbox\r\n",
                   "* OK [UIDVALIDITY 1] v\r\n* OK [PERMANENTFLAGS (\\Seen \\*)] p\r\n$ OK selected\r\n",
                   "$ OK bye\r\n"});
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        // The server accepted the SELECT but sent no UIDVALIDITY, so the call fails while the
        // session still records INBOX as selected, because the server did select it.
        auto missing = co_await select_mailbox(session, "INBOX");
        EXPECT_EQ(fmt_proto_error(missing.error()), "server response not understood: SELECT without UIDVALIDITY");
        EXPECT_EQ(session.selected, "INBOX");
        // With INBOX already recorded as selected, ensure_selected returns without sending a
        // command.
        EXPECT_TRUE(co_await ensure_selected(session, "INBOX"));  // sends nothing
        // The NO for "Gone" clears the selection, since the server has closed the previous
        // mailbox.
        auto refused = co_await ensure_selected(session, "Gone");
        EXPECT_EQ(fmt_proto_error(refused.error()), "IMAP: no response: code: NONEXISTENT, info: \"no such mailbox\"");
        EXPECT_FALSE(session.selected);
        auto status = co_await select_mailbox(session, "INBOX");
        // Missing UIDNEXT and EXISTS give 0 and missing HIGHESTMODSEQ gives nullopt; the last
        // field is true where PERMANENTFLAGS lists \*.
        EXPECT_EQ(status.value_or(MailboxStatus{}), (MailboxStatus{1, 0, std::nullopt, 0, true}));
    });
    EXPECT_EQ(failure, "");
    // No "(CONDSTORE)" on any SELECT, because this server's CAPABILITY lists only IMAP4rev1.
    EXPECT_EQ(peer.commands(), (Lines{"LOGIN \"us\\\"er\" \"pa\\\\ss\"\r\n", "CAPABILITY\r\n", "SELECT \"INBOX\"\r\n",
                                      "SELECT \"Gone\"\r\n", "SELECT \"INBOX\"\r\n", "LOGOUT\r\n"}));
}

TEST_F(ScriptedImap, ReadsLiteralsAndDataWhereverServersPutThem) {
    // The subject is an encoded word; its literal length in the FETCH reply is computed from
    // header.size(), so the header can change without recounting.
    std::string header = "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nMessage-ID: <x@y>\r\n\r\n";
    ImapPeer peer(
        certificate, "* OK ready\r\n",
        {login_ok, capability_ok,
         "* LIST (\\HasNoChildren \\Junk) \"/\" {9}\r\nSp\"am/Bin\r\n* LIST (\\Noselect) NIL \"&AMQ-rger\"\r\n"
         "* STATUS \"x\" (MESSAGES 2)\r\n$ OK listed\r\n",
         "* 1 FETCH (FLAGS (\\Seen $Label1 \\Recent) UID 10 MODSEQ (99) BODY[HEADER] {" +
             std::to_string(header.size()) + "}\r\n" + header +
             " RFC822.SIZE 1234 INTERNALDATE \" 7-Jul-2024 02:44:25 -0700\")\r\n* 2 FETCH (FLAGS (\\Deleted))\r\n"
             "* 3 FETCH (UID 11 FLAGS () ENVELOPE (NIL \"x\" ((\"a\" NIL \"b\" \"c\")) NIL NIL NIL NIL NIL NIL NIL) "
             "BODY[HEADER] \"\")\r\n"
             "$ OK fetched\r\n",
         "* 1 FETCH (UID 12 BODY[] {5}\r\nhello)\r\n* 2 FETCH (UID 13 BODY[] NIL)\r\n$ OK fetched\r\n",
         "* 2 FETCH (UID 13 BODY[] NIL)\r\n$ OK fetched\r\n",
         "* 3 FETCH (UID 14 BODY[] {0}\r\n)\r\n$ OK fetched\r\n", "$ OK bye\r\n"});
    std::vector<core::FolderListing> folders;
    std::vector<core::FetchedHeader> headers;
    std::optional<std::string> body, empty_body, no_body = "unset";
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        // The first LIST name arrives as a literal, and with delimiter "/" its display name is the
        // part after it, "Bin", with the junk role from \Junk; the second has a NIL delimiter and
        // \Noselect, so its decoded name is whole and it is not selectable; the STATUS line is
        // ignored.
        folders = (co_await list_mailboxes(session)).value_or(std::vector<core::FolderListing>{});
        // Items arrive in any order and \Recent is dropped; the entry for sequence 2 has no UID
        // and yields no header, so two headers come back for UIDs 10 and 11.
        headers = (co_await uid_fetch_headers(session, uids_10_11)).value_or(std::vector<core::FetchedHeader>{});
        // uid_fetch_body returns an optional body inside the expected result;
        // value_or(std::nullopt) turns a failure into the same nullopt as a missing body.
        body = (co_await uid_fetch_body(session, 12)).value_or(std::nullopt);
        // no_body starts as "unset" and failure maps to "error", so only a successful NIL body can
        // leave it empty.
        no_body = (co_await uid_fetch_body(session, 13)).value_or("error");
        // A zero-length literal is an empty body, which differs from NIL.
        empty_body = (co_await uid_fetch_body(session, 14)).value_or(std::nullopt);
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(folders, (std::vector<core::FolderListing>{{"Sp\"am/Bin", "Bin", true, core::FolderRole::junk},
                                                    {"&AMQ-rger", "\xC3\x84rger", false, core::FolderRole::other}}));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].uid, 10u);
    EXPECT_EQ(headers[0].flags, (core::MessageFlags{true, false, false, false, false}));
    EXPECT_EQ(headers[0].keywords, Lines{"$Label1"});
    EXPECT_EQ(headers[0].size, 1234u);
    EXPECT_EQ(headers[0].summary.subject, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(headers[0].summary.message_id, "x@y");
    ASSERT_TRUE(headers[0].internal_date);
    EXPECT_EQ(headers[0].internal_date->offset_minutes, -7 * 60);
    // 02:44:25 at -0700 is 09:44:25 UTC; the offset is kept separately as -420 minutes.
    EXPECT_EQ(headers[0].internal_date->utc, std::chrono::sys_days(std::chrono::year(2024) / 7 / 7) + 9h + 44min + 25s);
    EXPECT_EQ(headers[1].uid, 11u);
    // No RFC822.SIZE gives 0, and neither the ENVELOPE item nor an empty header section fills the
    // summary.
    EXPECT_EQ(headers[1].size, 0u);
    EXPECT_FALSE(headers[1].internal_date);
    EXPECT_EQ(headers[0].modseq, 99u);
    EXPECT_EQ(headers[1].modseq, std::nullopt);
    EXPECT_EQ(headers[1].summary, core::HeaderSummary{});
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(no_body, std::nullopt);
    EXPECT_EQ(empty_body, "");
}

TEST_F(ScriptedImap, ServerThatStopsAnsweringMidCommand) {
    // Set before with_session, so the short inactivity limit applies to this connection.
    options.limits.inactivity = 300ms;
    // The FETCH announces a 100-byte literal but sends 3 bytes and then nothing, so the read must
    // end by the 300ms inactivity limit.
    ImapPeer peer(certificate, "* OK ready\r\n", {login_ok, capability_ok, "* 1 FETCH (UID 1 BODY[] {100}\r\nabc", "SILENT"});
    std::string error;
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        auto body = co_await uid_fetch_body(session, 1);
        error = body ? "" : fmt_proto_error(body.error());
    });
    EXPECT_EQ(failure, "");  // and logout_imap returned on the dead connection
    EXPECT_EQ(error, "IMAP: io: timed out");
}

// A fetch result in one line: the UID, the flags and keywords, then what else the entry holds.
std::string shown_flags(const core::MessageFlags& flags, const Lines& keywords) {
    std::string text;
    // Fixed order Seen, Flagged, Answered, Draft, Deleted, each with a leading space, so no flags
    // and no keywords give "".
    if (flags.seen) text += " \\Seen";
    if (flags.flagged) text += " \\Flagged";
    if (flags.answered) text += " \\Answered";
    if (flags.draft) text += " \\Draft";
    if (flags.deleted) text += " \\Deleted";
    for (const auto& keyword : keywords) text += " " + keyword;
    return text;
}

// Produces "uid flags size N subject S", with " modseq M" only when a MODSEQ arrived.
std::string shown(const core::FetchedHeader& header) {
    auto text = std::to_string(header.uid) + shown_flags(header.flags, header.keywords) + " size " +
                std::to_string(header.size) + " subject " + header.summary.subject;
    if (header.modseq) text += " modseq " + std::to_string(*header.modseq);
    return text;
}

// Flag updates carry no size or subject, so their line is the UID and flags only.
std::string shown(const FlagUpdate& update) { return std::to_string(update.uid) + shown_flags(update.flags, update.keywords); }

// The FETCH response of a header fetch for one message.
std::string header_response(int sequence, int uid, const std::string& flags, const std::string& subject) {
    // For the subject "Hallo" this is 18 bytes, the same length written by hand as {18} in one of
    // the cases below.
    auto header = "Subject: " + subject + "\r\n\r\n";
    // Every generated response reports RFC822.SIZE 120, so the results show "size 120".
    return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " FLAGS (" + flags +
           ") RFC822.SIZE 120 BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
}

TEST_F(ScriptedImap, FetchesKeepOnlyTheMessagesAndDataTheyAskedFor) {
    enum class Call { headers, flags, body };
    struct Case {
        const char* what;
        Call call;
        Uids uids;
        std::string command;  // as sent, without the tag
        std::string answer;   // before the tagged OK
        Lines entries;        // the result, one line per entry ("none" for no body)
    };
    // Shared by all header cases; only the UID set in front of it changes.
    const std::string header_items = " (UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])\r\n";
    // An unsolicited update for UID 6, which no case requests; it must neither appear in results
    // nor end a fetch early.
    const std::string update_of_6 = "* 2 FETCH (FLAGS (\\Flagged) UID 6 MODSEQ (22))\r\n";
    // UIDs 7 and 5 go out as "5,7" because they are not adjacent; a later FETCH for a requested
    // UID replaces its flags and adds a MODSEQ; a header section of NIL drops the message;
    // untagged data for unrequested UIDs is dropped, and a message without FLAGS gives no update.
    const Case cases[] = {
        {"an update for another UID before the completion", Call::headers, {5}, "UID FETCH 5" + header_items,
         header_response(1, 5, "\\Seen", "Hallo") + update_of_6, {"5 \\Seen size 120 subject Hallo"}},
        {"an update between two requested messages", Call::headers, {7, 5}, "UID FETCH 5,7" + header_items,
         header_response(1, 5, "", "Eins") + update_of_6 + header_response(3, 7, "$Work", "Zwei"),
         {"5 size 120 subject Eins", "7 $Work size 120 subject Zwei"}},
        {"flags and header section in two responses", Call::headers, {5}, "UID FETCH 5" + header_items,
         "* 1 FETCH (UID 5 FLAGS (\\Answered $Work))\r\n* 1 FETCH (UID 5 RFC822.SIZE 120 BODY[HEADER] {18}\r\n"
         "Subject: Hallo\r\n\r\n)\r\n",
         {"5 \\Answered $Work size 120 subject Hallo"}},
        {"a later update of a requested message is its newer state", Call::headers, {5}, "UID FETCH 5" + header_items,
         header_response(1, 5, "\\Seen", "Hallo") + "* 1 FETCH (FLAGS (\\Seen \\Flagged) UID 5 MODSEQ (23))\r\n",
         {"5 \\Seen \\Flagged size 120 subject Hallo modseq 23"}},
        {"a requested message without its header section", Call::headers, {5}, "UID FETCH 5" + header_items,
         "* 1 FETCH (UID 5 FLAGS (\\Seen) RFC822.SIZE 120)\r\n* 1 FETCH (UID 5 BODY[HEADER] NIL)\r\n", {}},
        {"flags with an extra UID", Call::flags, {5, 6}, "UID FETCH 5:6 (UID FLAGS)\r\n",
         "* 1 FETCH (UID 5 FLAGS (\\Seen))\r\n* 3 FETCH (UID 9 FLAGS (\\Deleted))\r\n* 2 FETCH (UID 6 FLAGS ())\r\n",
         {"5 \\Seen", "6"}},
        {"a requested message without FLAGS", Call::flags, {5}, "UID FETCH 5 (UID FLAGS)\r\n",
         "* 1 FETCH (UID 5 MODSEQ (30))\r\n", {}},
        {"a body with an extra UID", Call::body, {12}, "UID FETCH 12 (UID BODY.PEEK[])\r\n",
         "* 2 FETCH (UID 13 FLAGS (\\Seen))\r\n* 1 FETCH (UID 12 BODY[] {5}\r\nhello)\r\n", {"hello"}},
        {"a body after the message's flags", Call::body, {12}, "UID FETCH 12 (UID BODY.PEEK[])\r\n",
         "* 1 FETCH (UID 12 FLAGS (\\Seen))\r\n* 1 FETCH (UID 12 BODY[] {5}\r\nhello)\r\n", {"hello"}},
        {"a body for another UID only", Call::body, {12}, "UID FETCH 12 (UID BODY.PEEK[])\r\n",
         "* 2 FETCH (UID 13 BODY[] {5}\r\nwrong)\r\n", {"none"}},
    };
    Lines replies = {login_ok, capability_ok};
    // One reply per case, in case order, each ending with the tagged completion.
    for (const auto& c : cases) replies.push_back(c.answer + "$ OK fetched\r\n");
    replies.push_back("$ OK bye\r\n");
    ImapPeer peer(certificate, "* OK ready\r\n", replies);
    std::vector<Lines> results;
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        for (const auto& c : cases) {
            Lines entries;
            if (c.call == Call::headers) {
                auto headers = co_await uid_fetch_headers(session, c.uids);
                for (const auto& header : headers.value_or(std::vector<core::FetchedHeader>{})) entries.push_back(shown(header));
            } else if (c.call == Call::flags) {
                auto updates = co_await uid_fetch_flags(session, c.uids);
                for (const auto& update : updates.value_or(std::vector<FlagUpdate>{})) entries.push_back(shown(update));
            } else {
                // Body cases request a single UID, the first in the list.
                auto body = co_await uid_fetch_body(session, c.uids.front());
                // The outer value_or maps a failed call to "error" and the inner one maps a
                // missing body to "none", so the three outcomes stay distinct.
                entries.push_back(body.value_or("error").value_or("none"));
            }
            results.push_back(std::move(entries));
        }
    });
    EXPECT_EQ(failure, "");
    ASSERT_EQ(results.size(), std::size(cases));
    const auto& commands = peer.commands();
    // Three more than the cases: LOGIN and CAPABILITY before them and LOGOUT after, so case i's
    // command is at index i + 2.
    ASSERT_EQ(commands.size(), std::size(cases) + 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].entries) << cases[i].what;
        EXPECT_EQ(commands[i + 2], cases[i].command) << cases[i].what;
    }
}

TEST_F(ScriptedImap, LoginStringsThatQuotingCannotCarryGoAsLiterals) {
    struct Case {
        const char* what;
        MailCredentials credentials;
        std::string reply;  // to LOGIN
        std::string login;  // the command the server read
        std::string error;  // "" when logged in
    };
    // A 5-byte password with non-ASCII bytes, which cannot go in a quoted string and so is sent as
    // a literal.
    const std::string password = "p\xC3\xA4ss";
    const Case cases[] = {
        {"ASCII, quoted as ever", {MailCredentials::Password{"alice", "pa\"ss\\"}}, login_ok,
         "LOGIN \"alice\" \"pa\\\"ss\\\\\"\r\n", ""},
        {"umlaut in the password", {MailCredentials::Password{"alice", password}}, login_ok,
         "LOGIN \"alice\" {5}\r\n" + password + "\r\n", ""},
        {"umlauts in both", {MailCredentials::Password{"j\xC3\xBCrgen", password}}, login_ok,
         "LOGIN {7}\r\nj\xC3\xBCrgen {5}\r\n" + password + "\r\n", ""},
        {"line break in the password", {MailCredentials::Password{"alice", "line\nbreak"}}, login_ok,
         "LOGIN \"alice\" {10}\r\nline\nbreak\r\n", ""},
        {"literal refused with NO", {MailCredentials::Password{"alice", password}},
         "REFUSE$ NO [CANNOT] 8-bit text refused\r\n", "LOGIN \"alice\" {5}\r\n",
         "login rejected: no response: code: CANNOT, info: \"8-bit text refused\""},
        {"literal refused with BAD", {MailCredentials::Password{"alice", password}}, "REFUSE$ BAD no literals\r\n",
         "LOGIN \"alice\" {5}\r\n", "login rejected: bad response: code: none, info: \"no literals\""},
    };
    for (const auto& c : cases) {
        // A refused login ends the connection, so those peers need only the reply to LOGIN.
        bool refused = !c.error.empty();
        ImapPeer peer(certificate, "* OK ready\r\n",
                      refused ? Lines{c.reply} : Lines{c.reply, capability_ok, "$ OK bye\r\n"});
        auto error = connect_error(peer, c.credentials, core::Security::tls);
        EXPECT_EQ(error, c.error) << c.what;
        // For refused cases the command stops after the literal's announcement, since the server
        // answered with NO or BAD instead of a continuation.
        EXPECT_EQ(peer.commands().front(), c.login) << c.what;
        if (refused) {
            // The password waited for the go-ahead that never came, and no error shows it.
            EXPECT_EQ(peer.received().find(password), std::string::npos) << c.what;
            // The formatted error must not contain the password either.
            EXPECT_EQ(error.find(password), std::string::npos) << c.what;
        }
    }
}

TEST_F(ScriptedImap, MailboxNamesThatQuotingCannotCarryGoAsLiterals) {
    // Both names hold non-ASCII bytes (6 and 9 of them), so they travel as literals announced as
    // {6} and {9}.
    const std::string anger = "\xC3\x84rger", deleted = "Gel\xC3\xB6scht";
    ImapPeer peer(certificate, "* OK ready\r\n",
                  {login_ok, capability_ok, "* OK [UIDVALIDITY 7] v\r\n$ OK selected\r\n", "$ OK moved\r\n",
                   "$ OK appended\r\n", "REFUSE$ NO [CANNOT] no such name\r\n", "REFUSE$ NO [CANNOT] no such name\r\n",
                   "$ OK bye\r\n"});
    std::string refused_append, refused_select;
    bool still_selected = true;
    auto failure = with_session(peer, plain_login, [&](ImapSession& session) -> asio::awaitable<void> {
        // SELECT still adds "(CONDSTORE)" after the literal, because capability_ok advertised it.
        EXPECT_TRUE(co_await select_mailbox(session, anger));
        EXPECT_TRUE(co_await uid_move_messages(session, uids_5_6, deleted));
        EXPECT_TRUE(co_await append_message(session, anger, "hello", "(\\Seen)"));
        // The server refuses the mailbox literal, so the message literal after it is never sent;
        // the check at the end looks for its text in everything received.
        auto append = co_await append_message(session, deleted, "never sent", "()");
        refused_append = append ? "" : fmt_proto_error(append.error());
        // A refused SELECT leaves the session with no mailbox selected, even though one was
        // selected before.
        auto select = co_await select_mailbox(session, deleted);
        refused_select = select ? "" : fmt_proto_error(select.error());
        still_selected = session.selected.has_value();
    });
    EXPECT_EQ(failure, "");
    // The append failure is a fixed message, while the SELECT failure keeps the server's code and
    // text.
    EXPECT_EQ(refused_append, "IMAP: could not append mail to mailbox");
    EXPECT_EQ(refused_select, "IMAP: no response: code: CANNOT, info: \"no such name\"");
    EXPECT_FALSE(still_selected);
    const Lines expected = {
        "LOGIN \"us\\\"er\" \"pa\\\\ss\"\r\n",
        "CAPABILITY\r\n",
        "SELECT {6}\r\n" + anger + " (CONDSTORE)\r\n",
        "UID MOVE 5:6 {9}\r\n" + deleted + "\r\n",
        "APPEND {6}\r\n" + anger + " (\\Seen) {5}\r\nhello\r\n",
        "APPEND {9}\r\n",
        "SELECT {9}\r\n",
        "LOGOUT\r\n",
    };
    EXPECT_EQ(peer.commands(), expected);
    EXPECT_EQ(peer.received().find("never sent"), std::string::npos);
}

}  // namespace
}  // namespace ombrelin::proto
