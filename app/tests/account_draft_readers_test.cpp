/*
 * Table tests for the JSON readers of NewAccount and DraftDto. Each ReaderCase pairs an input text
 * with either the value the reader must produce or its exact error message, and expect_table runs
 * the whole table against new_account_from_json or draft_from_json. The cases cover fields given
 * by key or by position, null or absent optional fields, ignored unknown keys, and errors for
 * missing fields, wrong types, unknown variants, out-of-range ports and arrays of the wrong
 * length. Builder functions produce the expected values, and macros splice shared JSON fragments
 * into the inputs.
 */
#include "app_bridge/draft.hpp"
#include "app_bridge/new_account.hpp"
#include "reader_test_support.hpp"

namespace ombrelin::app {
namespace {

using core::Provider;
using core::Security;
using core::ServerConfig;
using testing::expect_table;
using testing::message;
using testing::ReaderCase;

// These must equal what the SERVERS, IMAP_ARRAY and SMTP_ARRAY texts describe. Otherwise every
// successful case below fails on the servers alone.
const ServerConfig imap{"imap.example.org", 993, Security::tls};
const ServerConfig smtp{"smtp.example.org", 587, Security::start_tls};

// Sets only the fields every valid input carries. Name, username and color keep their defaults,
// which is what an absent or null name has to read as.
NewAccount minimal_account(std::string email) {
    NewAccount account;
    account.email = std::move(email);
    account.password = "geheim";
    account.provider = Provider::custom;
    account.imap = imap;
    account.smtp = smtp;
    return account;
}

// Adds the three optional fields on top of the minimal account. Both the keyed form and the
// positional form must read to this value.
NewAccount full_account() {
    NewAccount account = minimal_account("anna@example.org");
    account.name = "Anna";
    account.username = "anna";
    account.color = "#8a5a3b";
    return account;
}

// SERVERS writes imap as an object and smtp as an array in the same input, so both shapes of
// ServerConfig are read inside an account. SERVERS has no closing brace, so each case appends its
// own.
#define SERVERS                                                                  \
    R"("imap": {"host": "imap.example.org", "port": 993, "security": "tls"}, )" \
    R"("smtp": ["smtp.example.org", 587, "start_tls"])"
#define IMAP_ARRAY R"(["imap.example.org", 993, "tls"])"
#define SMTP_ARRAY R"(["smtp.example.org", 587, "start_tls"])"

// An empty email is accepted, a null name counts as absent, an unknown key such as signature is
// ignored, and provider may be written as {"custom": null}. The positional form has exactly eight
// elements: name, email, username, password, provider, imap, smtp, color. Seven are too few and
// nine too many. When both email and password are missing, only email is reported. A bad type or
// variant is reported even in inputs that also lack required fields.
TEST(NewAccountReader, FieldsByKeyOrByPosition) {
    const ReaderCase<NewAccount> cases[] = {
        {R"({"email": "anna@example.org", "password": "geheim", "provider": "custom", )" SERVERS "}",
         minimal_account("anna@example.org")},
        {R"({"email": "", "password": "geheim", "provider": "custom", "name": null, )" SERVERS "}",
         minimal_account("")},
        {R"({"email": "a", "password": "geheim", "provider": "custom", "signature": {"x": 1}, )" SERVERS "}",
         minimal_account("a")},
        {R"({"name": "Anna", "email": "anna@example.org", "username": "anna", "password": "geheim", )"
         R"("provider": {"custom": null}, "color": "#8a5a3b", )" SERVERS "}",
         full_account()},
        {R"(["Anna", "anna@example.org", "anna", "geheim", "custom", )" IMAP_ARRAY ", " SMTP_ARRAY
         R"(, "#8a5a3b"])",
         full_account()},
        {R"({"password": "geheim", "provider": "custom", )" SERVERS "}", message("missing field `email`")},
        {R"({"provider": "custom", )" SERVERS "}", message("missing field `email`")},
        {R"({"email": "a", "password": "p", )" SERVERS "}", message("missing field `provider`")},
        {R"({"email": "a", "password": "p", "provider": "custom", "smtp": [], "imap": {}})",
         message("missing field `host`")},
        {R"({"email": "a", "password": "p", "provider": "custom", "imap": ["h", 1, "tls"], "smtp": ["h"]})",
         message("invalid length 1, expected struct ServerConfig with 3 elements")},
        {R"({"email": null, "password": "geheim", "provider": "custom", )" SERVERS "}",
         message("invalid type: null, expected a string")},
        {R"({"email": 5, "color": 7})", message("invalid type: integer `7`, expected a string")},
        {R"({"email": "a", "provider": "Gmail"})",
         message("unknown variant `Gmail`, expected one of `gmail`, `microsoft`, `icloud`, `fastmail`, `gmx`, "
                 "`web_de`, `custom`")},
        {R"({"email": "a", "imap": {"host": "h", "port": 70000, "security": "tls"}})",
         message("invalid value: integer `70000`, expected u16")},
        {R"(["Anna", "anna@example.org", "anna", "geheim", "custom", )" IMAP_ARRAY ", " SMTP_ARRAY "]",
         message("invalid length 7, expected struct NewAccount with 8 elements")},
        {R"(["Anna", "anna@example.org", "anna", "geheim", "custom", )" IMAP_ARRAY ", " SMTP_ARRAY
         R"(, null, 1])",
         message("invalid length 9, expected fewer elements in array")},
        {R"([null, "a", null])", message("invalid length 3, expected struct NewAccount with 8 elements")},
        {R"(5)", message("invalid type: integer `5`, expected struct NewAccount")},
        {R"(null)", message("invalid type: null, expected struct NewAccount")},
    };
    // The table runs in the order listed, and the first case that differs is reported by
    // expect_table.
    expect_table(cases, new_account_from_json);
}

// The canonical lower-case, hyphenated form. The draft cases also read it in upper case without
// hyphens, inside braces, and with a urn:uuid: prefix.
const char* const uuid_text = "0b1c2d3e-4f50-4617-8899-aabbccddeeff";

// value() relies on uuid_text parsing. Subject and text are set because the reader requires them
// even when they are empty.
DraftDto minimal_draft() {
    DraftDto draft;
    draft.account = core::parse_uuid(uuid_text).value();
    draft.subject = "Hallo";
    draft.text = "Text";
    return draft;
}

// The to list mixes a named and an unnamed address, and cc stays empty. This covers both address
// shapes, optional html and in_reply_to, and non-empty lists in a single value.
DraftDto full_draft() {
    DraftDto draft = minimal_draft();
    draft.to = {{"Anna", "anna@example.org"}, {std::nullopt, "b@example.org"}};
    draft.bcc = {{std::nullopt, "c@example.org"}};
    draft.html = "<p>Text</p>";
    draft.in_reply_to = "<1@x>";
    draft.references = {"<0@x>", "<1@x>"};
    draft.attachments = {"/tmp/a.pdf"};
    return draft;
}

// Holds every required field after account, with the lists left empty. Cases therefore vary only
// account, html or an appended duplicate key.
#define DRAFT_REST \
    R"("to": [], "cc": [], "bcc": [], "subject": "Hallo", "text": "Text", "references": [], "attachments": [])"

// html and in_reply_to may be absent or null, but cc and every other list must be present even
// when empty. An address is either a [name, email] array or an object whose name may be missing or
// null. In the case that appends references after DRAFT_REST, the key appears twice, and the
// expected type error shows the later null is the value that gets checked. The positional form
// needs exactly ten elements.
TEST(DraftReader, EveryNonOptionalFieldIsRequired) {
    const ReaderCase<DraftDto> cases[] = {
        {R"({"account": "0b1c2d3e-4f50-4617-8899-aabbccddeeff", )" DRAFT_REST "}", minimal_draft()},
        {R"({"account": "0B1C2D3E4F5046178899AABBCCDDEEFF", "html": null, )" DRAFT_REST "}", minimal_draft()},
        {R"({"account": "{0b1c2d3e-4f50-4617-8899-aabbccddeeff}", )" DRAFT_REST "}", minimal_draft()},
        {R"({"account": "urn:uuid:0b1c2d3e-4f50-4617-8899-aabbccddeeff", )" DRAFT_REST "}", minimal_draft()},
        {R"({"account": "0b1c2d3e-4f50-4617-8899-aabbccddeeff", "to": [["Anna", "anna@example.org"], )"
         R"({"email": "b@example.org"}], "cc": [], "bcc": [{"name": null, "email": "c@example.org"}], )"
         R"("subject": "Hallo", "text": "Text", "html": "<p>Text</p>", "in_reply_to": "<1@x>", )"
         R"("references": ["<0@x>", "<1@x>"], "attachments": ["/tmp/a.pdf"]})",
         full_draft()},
        {R"(["0b1c2d3e-4f50-4617-8899-aabbccddeeff", [["Anna", "anna@example.org"], [null, "b@example.org"]], )"
         R"([], [[null, "c@example.org"]], "Hallo", "Text", "<p>Text</p>", "<1@x>", ["<0@x>", "<1@x>"], )"
         R"(["/tmp/a.pdf"]])",
         full_draft()},
        {R"({"account": "0b1c2d3e-4f50-4617-8899-aabbccddeeff", "to": [], "bcc": [], "subject": "", "text": "", )"
         R"("references": [], "attachments": []})",
         message("missing field `cc`")},
        {R"({"to": []})", message("missing field `account`")},
        {R"({"account": "0b1c2d3e-4f50-4617-8899-aabbccddeeff", )" DRAFT_REST R"(, "references": null})",
         message("invalid type: null, expected a sequence")},
        {R"({"account": 5, "to": 5})", message("invalid type: integer `5`, expected a formatted UUID string")},
        {R"({"attachments": ["/tmp/a", 3]})", message("invalid type: integer `3`, expected a string")},
        {R"({"attachments": [], "to": [{"name": "N"}]})", message("missing field `email`")},
        {R"({"bcc": {}})", message("invalid type: map, expected a sequence")},
        {R"({"in_reply_to": 1})", message("invalid type: integer `1`, expected a string")},
        {R"(["0b1c2d3e-4f50-4617-8899-aabbccddeeff", [], [], [], "s", "t", null, null, []])",
         message("invalid length 9, expected struct DraftDto with 10 elements")},
        {R"(["0b1c2d3e-4f50-4617-8899-aabbccddeeff", [], [], [], "s", "t", null, null, [], [], 0])",
         message("invalid length 11, expected fewer elements in array")},
        {R"("draft")", message(R"(invalid type: string "draft", expected struct DraftDto)")},
    };
    expect_table(cases, draft_from_json);
}

// "abc" fails inside the UUID parser rather than on a missing field. Only the prefix of the
// message is compared, so the rest of the parser's text is not pinned.
TEST(DraftReader, AccountThatIsNoUuid) {
    const auto draft = draft_from_json(nlohmann::json::parse(R"({"account": "abc"})"));
    ASSERT_FALSE(draft.has_value());
    // The message is streamed into the failure output, so a mismatch shows the full text.
    EXPECT_TRUE(draft.error().message.starts_with("UUID parsing failed: ")) << draft.error().message;
}

}  // namespace
}  // namespace ombrelin::app
