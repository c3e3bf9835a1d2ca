// Sending: the draft's files read, the message built and put into the outbox with its envelope,
// the address book counting every recipient; delivery follows in the background. And the
// material for a reply.

#include "command_fixture.hpp"

#include <mail_core/message.hpp>
#include <mail_proto/compose.hpp>

#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace ombrelin::app::test {
namespace {

namespace fs = std::filesystem;
using core::FolderRole;

// Builds a `send` payload. The account id is quoted as text, and the subject, text and empty
// references are fixed. The caller's fields are spliced in as raw JSON after a comma, so they must
// start with a key and end without a comma.
std::string draft(const store::Account& account, const std::string& fields) {
    return R"({"draft": {"account": )" + quoted(core::to_string(account.id)) +
           R"(, "subject": "Gr\u00FC\u00DFe", "text": "Hallo", "references": [], )" + fields + "}}";
}

// Bert is given twice: in `to`, and in `cc` in upper case with no name. The tests below expect the
// envelope to hold him once in lower case, the Cc header to keep both spellings, and the address
// book to count him twice.
const std::string recipients =
    R"("to": [{"name": "Bert", "email": "bert@example.org"}], "cc": [{"name": null, "email": "BERT@example.org"}, )"
    R"({"name": "Carl", "email": "carl@example.org"}], "bcc": [{"name": null, "email": "geheim@example.org"}])";

// Each test gets an account whose SMTP server cannot be reached. An extra table `written` takes a
// copy of every outbox insert through a trigger, so the built message and envelope can still be
// read after delivery has run.
class Sending : public CommandTest {
public:
    void SetUp() override {
        anna = add_account("anna", auth::Secret::password("pw"));  // SMTP unreachable
        // The display name is set and saved before any send, so the built From header carries it;
        // the first test checks this.
        anna.address.name = "Anna A.";
        save(anna);
        // Every outbox row as it was written, kept when delivery deletes it.
        exec("CREATE TABLE written (rfc822 BLOB, recipients TEXT, created_at TEXT, attempts INTEGER, last_error TEXT);"
             "CREATE TRIGGER keep AFTER INSERT ON outbox BEGIN INSERT INTO written VALUES "
             "(new.rfc822, new.recipients, new.created_at, new.attempts, new.last_error); END;");
    }

    // Writes the attachment source into the temporary home in binary mode and returns its path,
    // for use in an `attachments` list.
    fs::path file(const std::string& name, const std::string& content = "Inhalt") {
        const fs::path path = home / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Reads the first copied outbox row's message as text. `at(0)` throws when nothing was
    // written, which fails the test instead of reading garbage.
    std::string written_message() { return rows("SELECT CAST(rfc822 AS TEXT) FROM written").at(0); }

    store::Account anna;
};

TEST_F(Sending, TheOutboxRowHoldsTheBuiltMessageAndItsEnvelope) {
    // Takes and drops the events so far, so `events_until` below sees only those caused by this
    // send.
    events();
    // `created_at` has whole seconds only, so this instant is floored before the comparison. For
    // example, 12:00:00.7 becomes 12:00:00, and a row stamped 12:00:00 still passes.
    const auto before = std::chrono::system_clock::now();
    ASSERT_EQ(call("send", draft(anna, recipients + R"(, "attachments": [])")), answered("null"));
    // The envelope holds the sender and each recipient once, the Bcc one included. Attempts start
    // at 0 and there is no error yet when the row is inserted.
    EXPECT_EQ(rows("SELECT recipients || ' ' || attempts || ' ' || COALESCE(last_error, 'none') FROM written"),
              std::vector<std::string>{R"({"from":"anna@example.org","to":["bert@example.org","carl@example.org",)"
                                       R"("geheim@example.org"]} 0 none)"});
    const std::string created = rows("SELECT created_at FROM written").at(0);
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << created;
    EXPECT_GE(core::parse_rfc3339(created).value().seconds,
              std::chrono::floor<std::chrono::seconds>(before).time_since_epoch().count());

    const std::string message = written_message();
    // The Bcc address reaches the envelope only; the message text never names it.
    EXPECT_EQ(message.find("geheim@example.org"), std::string::npos);
    const core::HeaderSummary summary = core::parse_summary(message);
    EXPECT_EQ(summary.subject, "Gr\u00FC\u00DFe");
    EXPECT_EQ(summary.from, (core::Address{"Anna A.", "anna@example.org"}));
    EXPECT_EQ(summary.to, (std::vector<core::Address>{{"Bert", "bert@example.org"}}));
    // The headers keep the Cc list as given, duplicate spelling included; only the envelope and
    // contacts merge it.
    EXPECT_EQ(summary.cc, (std::vector<core::Address>{{std::nullopt, "BERT@example.org"}, {"Carl", "carl@example.org"}}));

    // Each occurrence counts once; the first spelling stays.
    EXPECT_EQ(rows("SELECT email || ' ' || COALESCE(name, '-') || ' ' || times_sent FROM contacts ORDER BY email"),
              (std::vector<std::string>{"bert@example.org Bert 2", "carl@example.org Carl 1", "geheim@example.org - 1"}));

    // Stored and announced at once; the delivery fails later, with the server unreachable.
    const auto got = events_until(3);
    EXPECT_EQ(got[0], ev::queue());
    EXPECT_EQ(got[1], ev::queue());
    // The third event is the background delivery failing; its text starts with the `network: `
    // prefix because the server cannot be reached.
    ASSERT_TRUE(std::holds_alternative<core::sync_event::SendFailed>(got[2]));
    EXPECT_TRUE(std::get<core::sync_event::SendFailed>(got[2]).message.starts_with("network: "));
    // A failed delivery leaves the row in the outbox, with its attempt count raised from 0 to 1.
    EXPECT_EQ(rows("SELECT attempts FROM outbox"), std::vector<std::string>{"1"});
}

// Attachments keep their file's name; the MIME type follows the last extension only.
TEST_F(Sending, AttachmentsTakeTheirNameAndTypeFromThePath) {
    // The type is looked up by the last extension without regard to case: `.PDF` and `.JPG` match.
    // `archiv.tar.gz` looks only at `gz`, and a leading dot or a trailing empty extension count as
    // none.
    const std::pair<std::string, std::string> files[] = {
        {"Bericht.PDF", "application/pdf"},
        {"bild.png", "image/png"},
        {"foto.JPG", "image/jpeg"},
        {"foto.jpeg", "image/jpeg"},
        {"anim.gif", "image/gif"},
        {"notiz.txt", "text/plain"},
        {"paket.zip", "application/zip"},
        {"brief.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"zahlen.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"folien.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"archiv.tar.gz", "application/octet-stream"},
        {".profile", "application/octet-stream"},
        {"ohne", "application/octet-stream"},
        {"punkt.", "application/octet-stream"},
    };
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& [name, type] : files) paths.push_back(file(name).string());
    fs::create_directory(home / "unter");
    // A path through `..` still yields the name of its last component, so the attachment is called
    // `ohne`.
    paths.push_back((home / "unter" / ".." / "ohne").string());
    ASSERT_EQ(call("send", draft(anna, recipients + R"(, "attachments": )" + paths.dump())), answered("null"));
    const auto parsed = core::parse_full_message(written_message());
    // One attachment per table row, plus the one reached through `..`, in the order given.
    ASSERT_EQ(parsed.attachments.size(), std::size(files) + 1);
    for (std::size_t i = 0; i < std::size(files); ++i) {
        EXPECT_EQ(parsed.attachments[i].filename, files[i].first);
        EXPECT_EQ(parsed.attachments[i].mime_type, files[i].second) << files[i].first;
        // Each part decodes back to the bytes written by `file`.
        EXPECT_EQ(core::attachment_bytes(written_message(), i), "Inhalt");
    }
    EXPECT_EQ(parsed.attachments.back().filename, "ohne");
}

TEST_F(Sending, AFailureStoresNothingAndAnnouncesNothing) {
    const fs::path present = file("da.txt");
    const fs::path fifo = home / "rohr";
    // A FIFO is a path that exists but is not a regular file; the send must refuse it rather than
    // read from it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (home / "fehlt.txt").string();
    const std::string bad_address = "bert@@example.org";
    // The expected refusal comes from the builder's own mailbox parser, so the test follows its
    // error wording instead of copying it.
    const auto refusal = proto::parse_mailbox(core::Address{std::nullopt, bad_address});
    ASSERT_FALSE(refusal);
    struct Case {
        std::string what;
        std::string payload;
        std::string answer;
    };
    const auto attaching = [&](const std::vector<std::string>& paths) {
        return draft(anna, recipients + R"(, "attachments": )" + nlohmann::json(paths).dump());
    };
    // A copy of the account under a fresh id that is never saved, so the lookup of the draft's
    // account fails.
    store::Account stranger = anna;
    stranger.id = core::new_id();
    // In the first case the present file is read before the missing one fails. It checks that a
    // failure late in the reading still stores nothing.
    const Case cases[] = {
        {"the second file missing", attaching({present.string(), missing}), missing + ": No such file or directory"},
        {"a FIFO", attaching({fifo.string()}), fifo.string() + ": not a regular file"},
        {"a folder", attaching({home.path().string()}), home.path().string() + ": not a regular file"},
        {"an unknown account", draft(stranger, recipients + R"(, "attachments": [])"),
         "not found: account " + core::to_string(stranger.id)},
        {"no recipients", draft(anna, R"("to": [], "cc": [], "bcc": [], "attachments": [])"),
         "network: message could not be built: no recipients"},
        {"an address the builder refuses",
         draft(anna, R"("to": [{"name": null, "email": )" + quoted(bad_address) + R"(}], "cc": [], "bcc": [], "attachments": [])"),
         "network: " + proto::fmt_proto_error(refusal.error())},
    };
    // Drains earlier events so each case can demand that it announced none.
    events();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("send", c.payload), refused(c.answer));
        EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);
        // Contacts are only counted for a send that was stored, so each refusal leaves the table
        // empty.
        EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
        EXPECT_EQ(events(), std::vector<Event>{});
    }
}

// With a real server: what it receives is exactly the stored message, and `sent` follows.
TEST_F(CommandTest, TheServerReceivesExactlyTheStoredMessage) {
    // Real servers replace the unreachable one here, so delivery succeeds and the outbox row is
    // removed.
    start_dovecot();
    start_smtp();
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    exec("CREATE TABLE written (rfc822 BLOB); CREATE TRIGGER keep AFTER INSERT ON outbox BEGIN "
         "INSERT INTO written VALUES (new.rfc822); END;");
    events();
    ASSERT_EQ(call("send", draft(alice, R"("to": [{"name": null, "email": "bob@example.org"}], "cc": [], "bcc": [], )"
                                        R"("attachments": [])")),
              answered("null"));
    // Storing announces the queue, delivery announces `sent` for the account, and removing the row
    // announces the queue again.
    EXPECT_EQ(events_until(3), (std::vector<Event>{ev::queue(), ev::sent(alice), ev::queue()}));
    const auto received = smtp->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rcpt_tos, std::vector<std::string>{"bob@example.org"});
    // The server's data must equal the stored message byte for byte; nothing is rebuilt for
    // delivery.
    EXPECT_EQ(received[0].data, rows("SELECT CAST(rfc822 AS TEXT) FROM written").at(0));
    EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);
}

TEST_F(CommandTest, AReplyGetsTheReferencesAndThePlainText) {
    const store::Account account = add_account("anna", auth::Secret::password("pw"));
    const auto inbox = add_folder(account, "INBOX", FolderRole::inbox).id;
    // The answer lists the References ids without angle brackets; the message's own Message-ID is
    // not among them.
    const auto threaded = stored_message(
        account, inbox, 1,
        "From: a@example.org\r\nSubject: Re: x\r\nMessage-ID: <3@x>\r\nReferences: <1@x> <2@x>\r\n\r\nZitat\r\n");
    const auto bare = stored_message(account, inbox, 2,
                                     "From: a@example.org\r\nSubject: y\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: text/html\r\n\r\n<p>Nur HTML</p>\r\n");
    // Clearing the stored plain text models an HTML-only message. Its reply text is empty instead
    // of holding the HTML.
    exec("UPDATE message_bodies SET text_plain = NULL WHERE message_id = " + std::to_string(bare));
    EXPECT_EQ(call("reply_context", R"({"id": )" + std::to_string(threaded) + "}"),
              answered(R"({"references":["1@x","2@x"],"text":"Zitat\r\n"})"));
    EXPECT_EQ(call("reply_context", R"({"id": )" + std::to_string(bare) + "}"), answered(R"({"references":[],"text":""})"));
    // An unknown message id fails the lookup of the record.
    EXPECT_EQ(call("reply_context", R"({"id": 999999})"), refused("not found: record"));
}

}  // namespace
}  // namespace ombrelin::app::test
