// Opening a message: the page made from its stored body, remote content by the allow list or
// once, inline images embedded, the attachment list; nothing about the message changes.

#include "command_fixture.hpp"

#include <mail_core/base64.hpp>

#include <functional>

namespace ombrelin::app::test {
namespace {

using core::FolderRole;

// The length is given explicitly so the embedded zero bytes stay in the string instead of ending
// it at the first one.
const std::string png_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// One byte longer than `png_bytes`, so its base64 data URL can be told apart from the logo's in
// the page, and its stored size is the 17 the attachment list expects.
const std::string photo_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01", 17);

// Builds a single-part text/html message whose sender varies per case; with only one part, the
// attachment list must come back empty.
std::string html_message(const std::string& from, const std::string& html) {
    return "From: " + from + "\r\nTo: me@example.org\r\nSubject: Neuigkeiten\r\nMessage-ID: <n@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
}

// Four remote references: two images, a background and a style sheet's import, which stays in
// the page (its policy decides) but counts.
const std::string remote_style = "<style>@import url(https://cdn.example/s.css);</style>";
// A protocol-relative reference (`//cdn.example/c.png`) counts as remote just like the http and
// https images, which makes four blocked references with the style sheet's import.
const std::string remote_html = R"(<p>Hallo</p><img src="https://tracker.example/a.png"><img src="http://cdn.example/b.png">)"
                                R"(<table background="//cdn.example/c.png"><tr><td>x</td></tr></table>)" + remote_style;

// An HTML body in multipart/related with parts of every kind a content id can be on: an inline
// PNG, an inline PDF, a PNG sent as attachment, and an attachment without a name.
std::string related_message() {
    // The parts are base64 encoded from the same byte strings the test later turns into data URLs,
    // so an embedded image can be found in the page by exact text.
    const std::string png = core::base64_encode(png_bytes);
    const std::string photo = core::base64_encode(photo_bytes);
    return "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: Bilder\r\nMessage-ID: <r@example.org>\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
           "--m\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
           "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<p><img src=\"cid:logo@x\"><img src=\"cid:doc@x\"><img src=\"cid:foto@x\"></p>\r\n"
           "--r\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Disposition: inline\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + png + "\r\n"
           "--r\r\nContent-Type: application/pdf\r\nContent-ID: <doc@x>\r\nContent-Disposition: inline\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
           "--r--\r\n"
           "--m\r\nContent-Type: image/png; name=\"foto.png\"\r\nContent-ID: <foto@x>\r\n"
           "Content-Disposition: attachment; filename=\"foto.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           photo + "\r\n"
           "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
           "--m--\r\n";
}

// Substrings of the page's content policy: without remote content, images may only come from data:
// URLs; with it, https: and http: are added. Each opened page must contain one of the two.
const std::string no_remote_policy = "img-src data:; font-src";
const std::string remote_policy = "img-src data: https: http:;";

// Each test gets one account and its inbox folder; `open` is how most tests read a message back as
// the JSON the command returns.
class Opening : public CommandTest {
protected:
    void SetUp() override {
        account = add_account("anna", auth::Secret::password("pw"));  // no server: nothing is fetched
        inbox = add_folder(account, "INBOX", FolderRole::inbox).id;
    }

    // Builds the payload by string concatenation. On a refusal it records a non-fatal failure and
    // returns an empty object, so the caller's later `at()` lookups throw and end that test
    // instead of reading garbage.
    nlohmann::json open(std::int64_t id, bool once) {
        const auto answer = call("open_message", R"({"id": )" + std::to_string(id) +
                                                     R"(, "allowRemoteOnce": )" + (once ? "true" : "false") + "}");
        if (!answer) {
            ADD_FAILURE() << answer.error();
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(*answer);
    }

    store::Account account;
    // Filled in by SetUp; zero only until then.
    std::int64_t inbox = 0;
};

// Table-driven: each case starts from an empty allow list and a freshly stored message, runs its
// setup, opens once and checks both counters and the page.
TEST_F(Opening, RemoteContentIsShownOnlyWhenAllowedOnceOrByTheSenderOrDomain) {
    struct Case {
        std::string what;
        std::string from;
        std::function<void(Opening&)> setup;
        bool once;
        // Either all four remote references of `remote_html` are blocked or none is, so this is 4
        // or 0.
        std::uint64_t blocked;
        // True only when a stored allow entry matched; allowing once unblocks the content but
        // leaves this false, as the second case shows.
        bool allowed;
    };
    // Returns a setup step that captures scope and value by copy, so the step can run after the
    // call to `allow` has returned. ASSERT works inside it because the step returns void.
    const auto allow = [](std::string scope, std::string value) {
        return [scope, value](Opening& t) {
            ASSERT_EQ(t.call("allow_remote", R"({"scope": )" + quoted(scope) + R"(, "value": )" + quoted(value) + "}"),
                      answered("null"));
        };
    };
    const auto nothing = [](Opening&) {};
    // Domain entries match case-insensitively against the part after "@"; sender entries match the
    // whole address case-insensitively; a scope spelled "Domain" is taken as a sender entry, so
    // "example.org" matches no address; a sender entry never covers other addresses of its domain.
    const Case cases[] = {
        {"not allowed", "News <news@Example.ORG>", nothing, false, 4, false},
        {"allowed once", "News <news@Example.ORG>", nothing, true, 0, false},
        {"the sender's domain, lower-cased", "News <news@Example.ORG>", allow("domain", "example.org"), false, 0, true},
        {"the whole address", "News <news@Example.ORG>", allow("sender", "NEWS@example.org"), false, 0, true},
        {"a domain given as Domain is a sender entry", "News <news@Example.ORG>", allow("Domain", "example.org"), false,
         4, false},
        {"another address of the domain", "Post <post@example.org>", allow("sender", "news@example.org"), false, 4,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing both tables keeps an entry or message from an earlier case from changing the
        // outcome of the next one.
        exec("DELETE FROM remote_content_allow; DELETE FROM messages;");
        const auto id = stored_message(account, inbox, 1, html_message(c.from, remote_html));
        c.setup(*this);
        const auto opened = open(id, c.once);
        EXPECT_EQ(opened.at("blocked_remote"), c.blocked);
        EXPECT_EQ(opened.at("remote_allowed"), c.allowed);
        const std::string document = opened.at("document");
        // For example, "allowed once" has blocked 0, so the tracker image must be in the page and
        // the policy must be the remote one, although `remote_allowed` stays false.
        const bool shown = c.blocked == 0;
        EXPECT_EQ(document.find("https://tracker.example/a.png") != std::string::npos, shown);
        EXPECT_EQ(document.find("//cdn.example/c.png") != std::string::npos, shown);
        EXPECT_NE(document.find(shown ? remote_policy : no_remote_policy), std::string::npos);
        // The import is never removed from the page: the content policy alone decides whether it
        // loads.
        EXPECT_NE(document.find(remote_style), std::string::npos);
        EXPECT_EQ(opened.at("attachments"), nlohmann::json::array());
    }
    // The same pair twice is stored once.
    exec("DELETE FROM remote_content_allow");
    // Two spellings of the same domain: both are folded to lower case, so the second call adds no
    // row.
    ASSERT_EQ(call("allow_remote", R"({"scope": "domain", "value": "Example.org"})"), answered("null"));
    ASSERT_EQ(call("allow_remote", R"({"scope": "domain", "value": "example.ORG"})"), answered("null"));
    EXPECT_EQ(rows("SELECT scope || ' ' || value FROM remote_content_allow"),
              std::vector<std::string>{"domain example.org"});
}

// A value no address can have (more than 320 characters) is refused; one at the bound is kept.
TEST_F(Opening, AllowValuesLongerThanAnyAddressAreRefused) {
    exec("DELETE FROM remote_content_allow");
    // 64 + 1 + 251 + 4 = 320 characters, exactly at the bound.
    const std::string local(64, 'a');
    const std::string at_bound = local + "@" + std::string(251, 'b') + ".org";
    ASSERT_EQ(at_bound.size(), 320u);
    // Prepending one non-ASCII character gives 321 characters (322 bytes in UTF-8), so the limit
    // is checked just past the bound.
    const std::string too_long = "\u00E4" + at_bound;
    const std::string refusal = "invalid input: Die Adresse oder Domain ist zu lang (h\u00F6chstens 320 Zeichen).";
    for (const std::string scope : {"sender", "domain"}) {
        EXPECT_EQ(call("allow_remote", nlohmann::json{{"scope", scope}, {"value", at_bound}}.dump()), answered("null"));
        EXPECT_EQ(call("allow_remote", nlohmann::json{{"scope", scope}, {"value", too_long}}.dump()), refused(refusal));
        // A value of a million characters must be refused with the same message.
        const auto huge = call("allow_remote", nlohmann::json{{"scope", scope}, {"value", std::string(1'000'000, 'x')}}.dump());
        // On failure only the first 300 characters are printed, so a mismatch does not dump the
        // million-character value.
        EXPECT_TRUE(huge == refused(refusal)) << (huge ? *huge : huge.error()).substr(0, 300);
    }
    // Only the two at-bound values were stored, one per scope; every refused value left no row.
    EXPECT_EQ(rows("SELECT scope FROM remote_content_allow ORDER BY scope"), (std::vector<std::string>{"domain", "sender"}));
}

// The domain is what follows the last "@" of the sender's address.
TEST_F(Opening, TheDomainOfAnAddressWithTwoAtSignsFollowsTheLastOne) {
    const auto id = stored_message(account, inbox, 1, html_message("News <news@example.org>", remote_html));
    // The stored sender is overwritten directly, bypassing the parser; taking the text after the
    // last "@" gives "example.org", which matches the allow entry.
    exec("UPDATE messages SET from_email = 'a@evil.example@example.org'");
    ASSERT_EQ(call("allow_remote", R"({"scope": "domain", "value": "example.org"})"), answered("null"));
    EXPECT_EQ(open(id, false).at("remote_allowed"), true);
}

// The limit is read from the stored size column, not from the actual bytes: 4,999,999 still embeds
// the logo and 5,000,000 does not.
TEST_F(Opening, InlineImagesBelowTheLimitAreEmbeddedAndInlinePartsAreNotListed) {
    const auto id = stored_message(account, inbox, 1, related_message());
    // The parser counts every part with a content id as inline; a row stored as not inline (the
    // photo here) is listed and, referred to by cid:, shown as well.
    exec("UPDATE attachments SET is_inline = 0 WHERE content_id = 'foto@x'");
    const std::string logo = "data:image/png;base64," + core::base64_encode(png_bytes);
    const std::string photo = "data:image/png;base64," + core::base64_encode(photo_bytes);
    struct Case {
        std::int64_t logo_size;
        bool embedded;
    };
    // Each case rewrites the logo's stored size and opens the same message again.
    for (const Case c : {Case{4'999'999, true}, Case{5'000'000, false}}) {
        SCOPED_TRACE(c.logo_size);
        exec("UPDATE attachments SET size = " + std::to_string(c.logo_size) + " WHERE content_id = 'logo@x'");
        const auto opened = open(id, false);
        const std::string document = opened.at("document");
        EXPECT_EQ(document.find(logo) != std::string::npos, c.embedded);
        // In neither case may a `cid:` reference remain in the page, not even for the oversized
        // logo or the PDF.
        EXPECT_EQ(document.find("cid:"), std::string::npos);
        // Only images are embedded; the inline PDF referred to by cid: is not turned into a data
        // URL.
        EXPECT_EQ(document.find("data:application/pdf"), std::string::npos);
        EXPECT_NE(document.find(photo), std::string::npos);
        EXPECT_EQ(opened.at("blocked_remote"), 0);
        // Indexes follow part order with the logo at 0 and the PDF at 1, so the listed parts are 2
        // and 3. The nameless attachment is listed as "Anhang", with sizes 17 and 3.
        EXPECT_EQ(opened.at("attachments"),
                  nlohmann::json::parse(R"([{"index":2,"filename":"foto.png","mime_type":"image/png","size":17},)"
                                        R"({"index":3,"filename":"Anhang","mime_type":"application/octet-stream","size":3}])"));
    }
}

// Stored names keep what was fetched before names lost their direction controls; the list shows
// them without.
TEST_F(Opening, AttachmentNamesAreListedWithoutDirectionControls) {
    const auto id = stored_message(account, inbox, 1, related_message());
    // Only the nameless attachment has no content id, so this puts a direction control inside its
    // stored name alone.
    exec("UPDATE attachments SET filename = 'rechnung' || char(0x202E) || 'txt.exe' WHERE content_id IS NULL");
    EXPECT_EQ(open(id, false).at("attachments").at(0).at("filename"), "rechnungtxt.exe");
}

// The parser offers a plain-text message as HTML too; only a body stored without HTML takes the
// plain-text road.
TEST_F(Opening, APlainTextBodyNeverAdmitsRemoteContent) {
    const auto id = stored_message(account, inbox, 1,
                                   "From: a@example.org\r\nSubject: x\r\n\r\nSiehe https://example.org/bild.png\r\n> zitiert\r\n");
    // With the HTML column NULL, the plain-text path is taken.
    exec("UPDATE message_bodies SET text_html = NULL");
    // Opening with `allowRemoteOnce` set still yields the no-remote policy and nothing counted as
    // blocked: a plain-text body never admits remote content. The quoted line becomes a
    // blockquote.
    const auto opened = open(id, true);
    EXPECT_EQ(opened.at("blocked_remote"), 0);
    const std::string document = opened.at("document");
    EXPECT_NE(document.find(no_remote_policy), std::string::npos);
    EXPECT_NE(document.find("<blockquote>"), std::string::npos);
}

TEST_F(Opening, AnEmptyHtmlBodyGivesAnEmptyPageWhateverTheText) {
    const auto id = stored_message(
        account, inbox, 1,
        "From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nNur Text\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--b--\r\n");
    // An empty string is not NULL, so the HTML path is taken and the plain-text part is ignored.
    exec("UPDATE message_bodies SET text_html = ''");
    const std::string document = open(id, false).at("document");
    EXPECT_NE(document.find("<body></body>"), std::string::npos);
}

// Opening changes nothing: no flag, no queued action, no event.
TEST_F(Opening, OpeningTwiceChangesNothingAndNeedsNoServer) {
    const auto id = stored_message(account, inbox, 1, html_message("a@example.org", "<p>Hallo</p>"));
    // Drains the events from storing the message, so the later check sees only what the opens
    // produced.
    events();
    for (int i = 0; i < 2; ++i) EXPECT_NE(open(id, false).at("document").get<std::string>().find("<p>Hallo</p>"), std::string::npos);
    // Flags stay 0: opening does not mark the message as seen.
    EXPECT_EQ(rows("SELECT flags FROM messages"), std::vector<std::string>{"0"});
    EXPECT_EQ(queued(), std::vector<std::string>{});
    EXPECT_EQ(events(), std::vector<Event>{});
    // An id with no row is refused rather than answered with an empty page.
    EXPECT_EQ(call("open_message", R"({"id": 999999, "allowRemoteOnce": false})"), refused("not found: record"));
}

// Images by content id need the raw source; a body stored without it fails plainly.
TEST_F(Opening, ContentIdImagesWithoutTheRawSourceAreReported) {
    const auto id = stored_message(account, inbox, 1, related_message());
    // Without the raw source, the cid: parts cannot be decoded, so the open is refused instead of
    // showing broken images.
    exec("UPDATE message_bodies SET raw = NULL");
    EXPECT_EQ(call("open_message", R"({"id": )" + std::to_string(id) + R"(, "allowRemoteOnce": false})"),
              refused("not found: Quelltext"));
}

TEST_F(CommandTest, AMessageWithoutBodyIsFetchedFromTheServerOrReportedGone) {
    start_dovecot();
    dovecot->seed("alice", "INBOX", {sync::test::message_text("Abgeholt"), sync::test::message_text("Verschwunden")});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    const sync::FolderEntry inbox = add_folder(alice, "INBOX", FolderRole::inbox);
    // The pass fetched the bodies too: forget them, as for messages beyond the prefetch.
    ASSERT_TRUE(sync(alice, inbox));
    // With no body rows and `body_state` 0, opening must fetch the message from the server.
    exec("DELETE FROM message_bodies; DELETE FROM attachments; UPDATE messages SET body_state = 0");
    const auto ids = message_ids(inbox.id);
    ASSERT_EQ(ids.size(), 2u);
    const auto opened = call("open_message", R"({"id": )" + std::to_string(ids[0]) + R"(, "allowRemoteOnce": false})");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_NE(nlohmann::json::parse(*opened).at("document").get<std::string>().find("Hallo, Abgeholt."), std::string::npos);

    // Removing uid 2 on the server makes the second message's fetch find nothing, which is
    // reported as gone.
    dovecot->doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "2"});
    EXPECT_EQ(call("open_message", R"({"id": )" + std::to_string(ids[1]) + R"(, "allowRemoteOnce": false})"),
              refused("not found: Nachricht nicht mehr auf dem Server"));
}

// Mail as it comes from the wild, newest in the inbox: a digest saved without its headers, and a
// message whose only field is its Content-Type, with an empty part. The pass stores every body,
// the older messages' too, and ends well; both open with their text.
TEST_F(CommandTest, MessagesWithoutTheUsualHeadersOpenAndHoldBackNoOtherBody) {
    start_dovecot();
    const std::string digest = "Liste der Woche, Ausgabe 12\n\nBeitrag eins: Hallo zusammen\n";
    const std::string content_type_only =
        "Content-Type: multipart/mixed; boundary=\"grenze\"\n\n--grenze\nContent-Type: text/plain; charset=utf-8\n\n"
        "Gr\u00FC\u00DFe aus der Liste\n--grenze\n--grenze--\n";
    auto messages = sync::test::messages_aged("alt", 3);
    // Rounded down to whole seconds, the unit of the dates seeded on the server.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The two unusual messages are the newest, so they come after the three older ones with uids 4
    // and 5.
    messages.push_back({digest, "", now - std::chrono::minutes(20)});
    messages.push_back({content_type_only, "", now - std::chrono::minutes(10)});
    dovecot->seed("alice", "INBOX", messages);
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    // Drains earlier events, so `seen` collects only this sync's events.
    events();

    ASSERT_EQ(call("sync_now", R"({"account": )" + quoted(core::to_string(alice.id)) + "}"), answered("null"));
    std::vector<Event> seen;
    // Polls until the last event is either the finish or a failure, so a failed pass ends the wait
    // instead of timing out; the next line then requires the finish.
    ASSERT_TRUE(sync::test::eventually([&] {
        for (const Event& event : events()) seen.push_back(event);
        return !seen.empty() && (seen.back() == ev::finished(alice) || std::holds_alternative<core::sync_event::SyncFailed>(seen.back()));
    }));
    EXPECT_EQ(seen.back(), ev::finished(alice));
    const std::int64_t inbox = count("SELECT id FROM folders WHERE path = 'INBOX'");
    // Each row is uid|body_state|subject: every body is stored (state 1), and the two messages
    // without a Subject field have an empty subject.
    EXPECT_EQ(rows("SELECT uid, body_state, subject FROM messages WHERE folder_id = " + std::to_string(inbox) +
                   " ORDER BY uid"),
              (std::vector<std::string>{"1|1|alt 0", "2|1|alt 1", "3|1|alt 2", "4|1|", "5|1|"}));

    const auto ids = message_ids(inbox);
    ASSERT_EQ(ids.size(), 5u);
    for (const auto& [id, text] : {std::pair{ids[3], std::string("Beitrag eins: Hallo zusammen")},
                                   std::pair{ids[4], std::string("Gr\u00FC\u00DFe aus der Liste")}}) {
        const auto opened = call("open_message", R"({"id": )" + std::to_string(id) + R"(, "allowRemoteOnce": false})");
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_NE(nlohmann::json::parse(*opened).at("document").get<std::string>().find(text), std::string::npos) << text;
    }
}

// A server that sends a message's body without content although the message has a size: opening
// it says so and stores nothing, and the next open, once the server sends the message, shows it.
TEST_F(CommandTest, AMessageTheServerSendsWithoutContentIsReportedAndFetchedAgain) {
    store::Account anna = add_account("anna", auth::Secret::password("pw"));
    const sync::FolderEntry inbox = add_folder(anna, "INBOX", FolderRole::inbox);
    const std::int64_t id = add_message(anna, inbox.id, 7);
    // A nonzero size makes the empty literal the server sends first count as an error, not as an
    // empty message.
    exec("UPDATE messages SET size = 2048");
    const std::string message = sync::test::message_text("Endlich");
    // Scripted replies in order: login, capabilities, the folder selection, then one fetch
    // answered with a zero-length body and one with the full message.
    script(anna, {sync::test::reply::logged_in, sync::test::reply::capabilities,
                  "* 7 EXISTS\r\n* OK [UIDVALIDITY 1] v\r\n$ OK [READ-WRITE] s\r\n",
                  "* 1 FETCH (UID 7 BODY[] {0}\r\n)\r\n$ OK done\r\n",
                  "* 1 FETCH (UID 7 BODY[] {" + std::to_string(message.size()) + "}\r\n" + message + ")\r\n$ OK done\r\n"});
    const std::string payload = R"({"id": )" + std::to_string(id) + R"(, "allowRemoteOnce": false})";

    // The first open gets the empty body: it is refused and nothing is stored, so `body_state`
    // stays 0.
    EXPECT_EQ(call("open_message", payload), refused("network: Der Server liefert die Nachricht ohne Inhalt"));
    EXPECT_EQ(rows("SELECT body_state FROM messages"), std::vector<std::string>{"0"});
    // The second open fetches again, this time receives the message, shows its text and sets
    // `body_state` to 1.
    const auto opened = call("open_message", payload);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_NE(nlohmann::json::parse(*opened).at("document").get<std::string>().find("Hallo, Endlich."), std::string::npos);
    EXPECT_EQ(rows("SELECT body_state FROM messages"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace ombrelin::app::test
