// The IMAP client against a real Dovecot on loopback.
#include <mail_proto/imap_changes.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/imap_session.hpp>

#include <mail_core/log.hpp>
#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/run_awaitable.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace ombrelin::proto {
namespace {

namespace asio = boost::asio;
using testing::run_awaitable;
using Uids = std::vector<std::uint32_t>;
// UID lists live outside the coroutines: GCC 12 cannot build initializer lists inside them.
const Uids uids_1_2_3{1, 2, 3};
// The tests expect seeded messages to get UIDs 1, 2, 3 in seed order (a fresh mailbox with two
// messages reports uid_next 3), so these lists name the seeded messages by position.
const Uids uids_1{1};
const Uids uids_2_3{2, 3};
const Uids uids_2{2};
const Uids uids_3_1{3, 1};
const Uids uids_3{3};
// Fallback for value_or on a failed search, so a failure shows up as a size of 0 instead of an
// unchecked access.
const Uids no_uids{};

// Quotes, a backslash and non-ASCII letters, as users pick them.
const std::string awkward_password = "q\"uo\\te \xC3\x84\xC3\x96\xC3\xBC!";
// Outside the coroutines, like the UID lists below: GCC 12 mishandles aggregate temporaries there.
const MailCredentials password_login{MailCredentials::Password{"alice", awkward_password}};

// The subject also forms the Message-ID, so a header fetch can check both against one argument;
// lines end in CRLF, and the size check in SearchesFetchesAndStores relies on the fetched size
// matching this string's byte length.
std::string message(const std::string& subject, const std::string& body = "Hallo.") {
    return "From: Anna <anna@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.org>\r\nDate: Mon, 02 Dec 2024 10:00:00 +0100\r\n\r\n" + body +
           "\r\n";
}

// Each test gets its own temporary directory and test CA, and a TLS client configuration that
// trusts that CA's certificate, with ten-second connect, handshake and inactivity limits.
class DovecotImap : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Members are built in declaration order, so dir must come before ca (which uses its path) and
    // ca before options (which reads its certificate).
    testing::TestCa ca{dir.path()};
    TransportOptions options{std::make_shared<TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()}),
                             {.connect = std::chrono::seconds(10), .handshake = std::chrono::seconds(10),
                              .inactivity = std::chrono::seconds(10)}};

    // One user, with the awkward password and an OAuth2 token; move decides whether MOVE is
    // advertised, which the fallback test toggles, and rawlog is on for the client_commands
    // checks.
    static testing::DovecotOptions server_options(bool move = true) {
        return {.users = {{"alice", awkward_password, "token-of-alice"}}, .advertise_move = move, .rawlog = true,
                .extra_config = ""};
    }

    core::ServerConfig config(const testing::Dovecot& dovecot, core::Security security = core::Security::tls) {
        // Any security other than tls picks the STARTTLS port.
        return {"localhost", security == core::Security::tls ? dovecot.tls_port() : dovecot.starttls_port(), security};
    }

    // Logs in and out again; the refusal, if any. (A session must not outlive its io_context.)
    std::optional<ProtoError> login(const testing::Dovecot& dovecot, core::Security security,
                                    const MailCredentials& credentials) {
        auto server = config(dovecot, security);
        return run_awaitable([&]() -> asio::awaitable<std::optional<ProtoError>> {
            // On failure the error becomes the result and no logout is attempted, since there is
            // no session to end.
            auto session = co_await connect_imap(server, credentials, options);
            if (!session) co_return session.error();
            co_await logout_imap(std::move(*session));
            co_return std::nullopt;
        }());
    }

    template <typename T>
    static T run(asio::awaitable<T> task) {
        return run_awaitable(std::move(task));
    }
};


// Both modes run against the same server, each with its own session; a fresh login must report
// MOVE and CONDSTORE and have nothing selected.
TEST_F(DovecotImap, LogsInInBothSecurityModesAndSeesCapabilities) {
    testing::Dovecot dovecot(ca, server_options());
    for (auto security : {core::Security::tls, core::Security::start_tls}) {
        run_awaitable([&]() -> asio::awaitable<int> {
            auto server = config(dovecot, security);
            auto session = co_await connect_imap(server, password_login, options);
            // The error is formatted only when there is no session, since error() needs one to be
            // absent.
            EXPECT_TRUE(session.has_value()) << (session ? "" : fmt_proto_error(session.error()));
            if (!session) co_return 0;
            EXPECT_TRUE(session->can_move);
            EXPECT_TRUE(session->condstore);
            EXPECT_FALSE(session->selected);
            co_await logout_imap(std::move(*session));
            co_return 0;
        }());
    }
}

// The log may show which commands ran, never what they carried (passwords, folder names).
TEST_F(DovecotImap, LogsTagsAndCommandNamesOnlyAtDebugLevel) {
    testing::Dovecot dovecot(ca, server_options());
    core::LogCapture capture;
    // Only records from the IMAP client's target pass, so the capture holds its lines alone; the
    // old filter is kept for restoring.
    const auto previous = core::set_log_filter([](core::LogLevel, std::string_view target) {
        return target == "mail_proto::imap";
    });
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot, core::Security::start_tls);
        auto session = co_await connect_imap(server, password_login, options);
        if (!session) co_return 0;
        co_await ensure_selected(*session, "INBOX");
        co_await uid_search_since(*session, std::chrono::sys_seconds{});
        co_await logout_imap(std::move(*session));
        co_return 0;
    }());
    // Restored before the checks so a failing expectation cannot leave the narrowed filter in
    // place for later tests.
    core::set_log_filter(previous);

    std::vector<std::string> lines;
    for (const core::KeptLogRecord& record : capture.records()) {
        EXPECT_EQ(record.level, core::LogLevel::debug);
        std::string line = record.message;
        // Fields are appended as name=value, so any argument logged as a field would show up in
        // the compared lines.
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        lines.push_back(line);
    }
    // STARTTLS runs on the plain connection, whose tags start anew after the handshake.
    EXPECT_EQ(lines, (std::vector<std::string>{"command tag=a1 name=STARTTLS", "command tag=a1 name=LOGIN",
                                               "command tag=a2 name=CAPABILITY", "command tag=a3 name=SELECT",
                                               "command tag=a4 name=UID SEARCH", "command tag=a5 name=LOGOUT"}));
}

// Covers three outcomes: a wrong password, an accepted token over STARTTLS, and a token the server
// does not know.
TEST_F(DovecotImap, RefusedLoginsAreAuthenticationErrors) {
    testing::Dovecot dovecot(ca, server_options());
    const MailCredentials wrong_password{MailCredentials::Password{"alice", "wrong"}};
    const MailCredentials token{MailCredentials::OAuth2{"alice", "token-of-alice"}};
    const MailCredentials expired{MailCredentials::OAuth2{"alice", "expired"}};

    auto refused = login(dovecot, core::Security::tls, wrong_password);
    ASSERT_TRUE(refused);
    // The proto error is mapped to a core error; a wrong password must count as an authentication
    // failure, with the server's response code kept in the detail.
    auto core = core_error_from_proto(*refused);
    EXPECT_EQ(core.kind, core::CoreErrorKind::Auth);
    EXPECT_TRUE(core.detail.starts_with("no response: code: AUTHENTICATIONFAILED, info: \"")) << core.detail;

    EXPECT_EQ(login(dovecot, core::Security::start_tls, token), std::nullopt);

    // An unknown token must surface as LoginRejected itself, carrying the same response code in
    // its text.
    auto rejected = login(dovecot, core::Security::tls, expired);
    ASSERT_TRUE(rejected);
    ASSERT_TRUE(rejected->is<ProtoError::LoginRejected>()) << fmt_proto_error(*rejected);
    EXPECT_TRUE(rejected->as<ProtoError::LoginRejected>().text.starts_with("no response: code: AUTHENTICATIONFAILED"));
}

TEST_F(DovecotImap, ListsFoldersWithRolesAndDecodedNames) {
    testing::Dovecot dovecot(ca, server_options());
    // The mailboxes are created on the server side before the client logs in, so the LIST must
    // report them.
    dovecot.doveadm({"mailbox", "create", "-u", "alice", "\xC3\x84rger"});
    dovecot.doveadm({"mailbox", "create", "-u", "alice", "Projekte/2024"});
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
        auto folders = co_await list_mailboxes(*session);
        EXPECT_TRUE(folders.has_value());
        if (!folders) co_return 0;
        auto find = [&](const std::string& path) {
            auto found = std::ranges::find(*folders, path, &FolderListing::path);
            // A missing folder yields a placeholder listing, so the comparison fails showing the
            // path as missing instead of dereferencing end().
            return found == folders->end() ? FolderListing{"missing", "", false, core::FolderRole::other} : *found;
        };
        EXPECT_EQ(find("INBOX"), (FolderListing{"INBOX", "Posteingang", true, core::FolderRole::inbox}));
        EXPECT_EQ(find("Sent"), (FolderListing{"Sent", "Sent", true, core::FolderRole::sent}));
        EXPECT_EQ(find("Trash").role, core::FolderRole::trash);
        EXPECT_EQ(find("All").role, core::FolderRole::all);
        // The path stays in the server's encoded form while the name is the decoded one created
        // above.
        EXPECT_EQ(find("&AMQ-rger"), (FolderListing{"&AMQ-rger", "\xC3\x84rger", true, core::FolderRole::other}));
        // Only the last hierarchy component becomes the name.
        EXPECT_EQ(find("Projekte/2024").name, "2024");
        co_return 0;
    }());
}

TEST_F(DovecotImap, SelectsWithAndWithoutCondstore) {
    testing::Dovecot dovecot(ca, server_options());
    dovecot.seed("alice", "INBOX", {message("one"), message("two")});
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
        session->condstore = false;  // before any CONDSTORE use, which the server remembers
        // With condstore off, SELECT goes out without the CONDSTORE parameter, and no highest
        // modseq is reported.
        auto status = co_await select_mailbox(*session, "INBOX");
        EXPECT_TRUE(status.has_value());
        if (status) {
            EXPECT_FALSE(status->highest_modseq.has_value());
        }
        co_return 0;
    }());
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
        auto status = co_await select_mailbox(*session, "INBOX");
        EXPECT_TRUE(status.has_value());
        if (!status) co_return 0;
        EXPECT_NE(status->uid_validity, 0u);
        // Two seeded messages, so the next UID is 3.
        EXPECT_EQ(status->uid_next, 3u);
        EXPECT_EQ(status->exists, 2u);
        EXPECT_TRUE(status->highest_modseq.has_value());
        EXPECT_TRUE(status->keywords_allowed);
        EXPECT_EQ(session->selected, "INBOX");

        auto missing = co_await select_mailbox(*session, "Nowhere");
        EXPECT_FALSE(missing.has_value());
        // A failed SELECT leaves no mailbox recorded as selected.
        EXPECT_FALSE(session->selected.has_value());
        co_return 0;
    }());
    auto commands = dovecot.client_commands("alice");
    // Both SELECT forms must appear in what the server logged for this user, one from each
    // session.
    EXPECT_NE(commands.find(" SELECT \"INBOX\" (CONDSTORE)\r\n"), std::string::npos);
    EXPECT_NE(commands.find(" SELECT \"INBOX\"\r\n"), std::string::npos);
}

TEST_F(DovecotImap, SearchesFetchesAndStores) {
    testing::Dovecot dovecot(ca, server_options());
    // The first message is seeded with "S"; the unseen search below shows it as read and the other
    // two as unread.
    dovecot.seed("alice", "INBOX", {message("read")}, "S");
    dovecot.seed("alice", "INBOX", {message("unread"), message("flagged", std::string(3000, 'x'))});
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
        co_await ensure_selected(*session, "INBOX");
        EXPECT_EQ(co_await uid_search_all(*session), uids_1_2_3);
        EXPECT_EQ(co_await uid_search_unseen(*session), uids_2_3);
        // Floored to whole seconds because uid_search_since takes sys_seconds.
        auto yesterday = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(24);
        EXPECT_EQ(co_await uid_search_since(*session, yesterday), uids_1_2_3);

        EXPECT_TRUE(co_await store_flags(*session, uids_3, "\\Flagged", true));
        EXPECT_TRUE(co_await store_flags(*session, uids_3, "$Label1", true));
        // Clearing \Seen on UID 1 is why, at the end, all three messages count as unseen.
        EXPECT_TRUE(co_await store_flags(*session, uids_1, "\\Seen", false));
        auto refused = co_await store_flags(*session, uids_3, "two words", true);
        // A keyword with a space is refused by local validation, before any command is sent.
        EXPECT_EQ(fmt_proto_error(refused.error()), "IMAP: validate: invalid character in input: ' '");

        // Asked for in the order 3, 1; the reply order is not assumed, so the message is picked by
        // UID below.
        auto headers = co_await uid_fetch_headers(*session, uids_3_1);
        if (!headers) ADD_FAILURE() << fmt_proto_error(headers.error());
        if (!headers || headers->size() != 2) co_return 0;
        const auto& flagged = (*headers)[0].uid == 3 ? (*headers)[0] : (*headers)[1];
        EXPECT_EQ(flagged.summary.subject, "flagged");
        EXPECT_EQ(flagged.summary.message_id, "flagged@example.org");
        // Only the second flag field is set; the keyword added above arrives separately in
        // keywords.
        EXPECT_EQ(flagged.flags, (core::MessageFlags{false, true, false, false, false}));
        EXPECT_EQ(flagged.keywords, std::vector<std::string>{"$Label1"});
        EXPECT_EQ(flagged.size, message("flagged", std::string(3000, 'x')).size());
        EXPECT_TRUE(flagged.internal_date.has_value());

        auto flags = co_await uid_fetch_flags(*session, uids_1_2_3);
        EXPECT_TRUE(flags.has_value());
        if (flags) {
            EXPECT_EQ(flags->size(), 3u);
        }

        auto body = co_await uid_fetch_body(*session, 3);
        // value_or(nullopt) turns a fetch error into a mismatch, while a present body must equal
        // the seeded message byte for byte.
        EXPECT_EQ(body.value_or(std::nullopt), message("flagged", std::string(3000, 'x')));
        auto gone = co_await uid_fetch_body(*session, 99);
        // A missing UID is a successful fetch with no body; value_or("error") keeps a failure from
        // passing as that.
        EXPECT_EQ(gone.value_or("error"), std::nullopt);
        // Fetching never marked anything read.
        EXPECT_EQ(co_await uid_search_unseen(*session), uids_1_2_3);
        co_return 0;
    }());
    // Flags are stored with FLAGS.SILENT, so the server sends no FETCH back for them.
    EXPECT_NE(dovecot.client_commands("alice").find(" UID STORE 3 +FLAGS.SILENT (\\Flagged)\r\n"), std::string::npos);
}

TEST_F(DovecotImap, MovesWithMoveAndWithTheCopyFallback) {
    for (bool advertise_move : {true, false}) {
        // Each pass starts a fresh server, so both runs begin with UIDs 1 to 3 in INBOX.
        testing::Dovecot dovecot(ca, server_options(advertise_move));
        dovecot.seed("alice", "INBOX", {message("a"), message("b"), message("c")});
        run_awaitable([&]() -> asio::awaitable<int> {
            auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
            EXPECT_EQ(session->can_move, advertise_move);
            co_await ensure_selected(*session, "INBOX");
            EXPECT_TRUE(co_await uid_move_messages(*session, uids_3_1, "Archive"));
            // UIDs 3 and 1 left, so only 2 remains.
            EXPECT_EQ(co_await uid_search_all(*session), uids_2);
            co_await ensure_selected(*session, "Archive");
            EXPECT_EQ((co_await uid_search_all(*session)).value_or(no_uids).size(), 2u);
            co_return 0;
        }());
        auto commands = dovecot.client_commands("alice");
        if (advertise_move) {
            // The UID set goes out sorted and comma-joined as 1,3 whatever order it was given in.
            EXPECT_NE(commands.find(" UID MOVE 1,3 \"Archive\"\r\n"), std::string::npos) << commands;
            EXPECT_EQ(commands.find("UID COPY"), std::string::npos);
        } else {
            auto copy = commands.find(" UID COPY 1,3 \"Archive\"\r\n");
            auto store = commands.find(" UID STORE 1,3 +FLAGS.SILENT (\\Deleted)\r\n");
            auto expunge = commands.find(" UID EXPUNGE 1,3\r\n");
            // find returns npos when a command is absent; requiring copy < store < expunge with
            // expunge present also proves all three were sent, in that order.
            EXPECT_TRUE(copy < store && store < expunge && expunge != std::string::npos) << commands;
            EXPECT_EQ(commands.find("UID MOVE"), std::string::npos);
        }
    }
}

TEST_F(DovecotImap, AppendsAndDeletes) {
    testing::Dovecot dovecot(ca, server_options());
    dovecot.seed("alice", "INBOX", {message("keep"), message("drop")}, "T");  // both carry \Deleted
    run_awaitable([&]() -> asio::awaitable<int> {
        auto server = config(dovecot);
        auto session = co_await connect_imap(server, password_login, options);
        // The flag list is passed already in parentheses and must come out as given in the APPEND
        // command.
        EXPECT_TRUE(co_await append_message(*session, "Sent", message("sent copy"), "(\\Seen)"));
        co_await ensure_selected(*session, "Sent");
        auto flags = co_await uid_fetch_flags(*session, uids_1);
        // The appended message is UID 1 in Sent and must carry \Seen.
        EXPECT_TRUE(flags && flags->size() == 1 && (*flags)[0].flags.seen);
        auto refused = co_await append_message(*session, "Nowhere", message("x"), "()");
        EXPECT_EQ(fmt_proto_error(refused.error()), "IMAP: could not append mail to mailbox");

        co_await ensure_selected(*session, "INBOX");
        // Deletes UID 2 alone, expunging by UID rather than everything marked \Deleted.
        EXPECT_TRUE(co_await uid_delete_messages(*session, uids_2));
        // Only the given UID is expunged, though the other one carries \Deleted too.
        EXPECT_EQ(co_await uid_search_all(*session), uids_1);
        co_return 0;
    }());
    // The APPEND carries the message as a literal, which starts with the brace right after the
    // flags.
    EXPECT_NE(dovecot.client_commands("alice").find(" APPEND \"Sent\" (\\Seen) {"), std::string::npos);
}

}  // namespace
}  // namespace ombrelin::proto
