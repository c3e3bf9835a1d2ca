/*
 * Tests build_message and its helpers. Golden cases build messages from fixed sources (one clock
 * value, one id, counted boundaries), compare the bytes with stored .eml files, check the wire
 * form line by line and reparse the result with GMime. The reparsed view is compared with
 * expected_view, which works out from the input alone what each header and part should read back
 * as. Further tests cover refusals and their texts, the Message-ID domain, the Date format, fresh
 * ids between builds, recipient de-duplication, bracketing of message ids, the choice of transfer
 * encoding and the cleaning of media types.
 */
#include "mail_proto/compose.hpp"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <memory>

namespace ombrelin::proto {
namespace {

using core::Address;

// A constant instant, so the Date header in the golden files stays the same on every run.
std::chrono::system_clock::time_point fixed_now() {
    return std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{4} +
           std::chrono::minutes{29} + std::chrono::seconds{24};
}

// Fixed sources: one clock value, one id and numbered boundaries, so that builds are golden.
ComposeSources fixed_sources() {
    // The counter is shared by the boundary source's copies, so within one build the boundaries
    // are 39 'B's followed by 1, 2, 3 and so on; each fixed_sources call starts again at 1.
    auto counter = std::make_shared<int>(0);
    return {fixed_now, [] { return core::parse_uuid("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0").value(); },
            [counter] { return std::string(39, 'B') + std::to_string(++*counter); }};
}

Address named(std::string name, std::string email) { return {std::move(name), std::move(email)}; }
Address bare(std::string email) { return {std::nullopt, std::move(email)}; }

// Runs of CR and LF become one blank.
std::string crlf_to_blank(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool line_break = text[i] == '\r' || text[i] == '\n';
        if (!line_break) out += text[i];
        // A CR or LF adds a blank only when the character before it was not a line break, so
        // "a\r\n\r\nb" gives "a b".
        if (line_break && (i == 0 || (text[i - 1] != '\r' && text[i - 1] != '\n'))) out += ' ';
    }
    return out;
}

std::string strip_controls(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Drops bytes below 0x20 and DEL; bytes of 0x80 and above stay, so UTF-8 passes through
        // untouched.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
    return out;
}

std::string build(const OutgoingMessage& message) {
    auto bytes = build_message(message, fixed_sources());
    // A failed build is reported, but the test carries on with empty bytes, so the later
    // comparisons fail visibly as well.
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : fmt_proto_error(bytes.error()));
    return bytes.value_or("");
}

// ---- a view of the message as an independent MIME parser reads it back ----

struct GObjectUnref {
    // Lets unique_ptr release GMime objects through g_object_unref instead of delete.
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Copies a string GMime handed over and frees the original with g_free; a null pointer becomes an
// empty string.
std::string take_string(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string decoded_content(GMimePart* part) {
    GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    // Writing the data wrapper yields the decoded content, so base64 and quoted-printable parts
    // come back as their original bytes.
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(sink.get()));
    // The byte array belongs to the memory stream, so it is copied into a std::string before sink
    // releases the stream.
    return {reinterpret_cast<const char*>(bytes->data), bytes->len};
}

std::string describe_part(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    std::string out = take_string(g_mime_content_type_get_mime_type(type));
    // A multipart prints as type[child, child], recursively; a leaf prints its type, an optional
    // name and {decoded content}.
    if (GMIME_IS_MULTIPART(object)) {
        auto* multipart = reinterpret_cast<GMimeMultipart*>(object);
        out += "[";
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            if (i > 0) out += ", ";
            out += describe_part(g_mime_multipart_get_part(multipart, i));
        }
        return out + "]";
    }
    auto* part = reinterpret_cast<GMimePart*>(object);
    if (const char* filename = g_mime_part_get_filename(part)) out += " name=" + std::string(filename);
    return out + " {" + decoded_content(part) + "}";
}

std::string describe_addresses(InternetAddressList* list) {
    std::string out;
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (i > 0) out += ", ";
        // A display name is printed only when it is non-empty, followed by one blank and then the
        // <mailbox>.
        if (const char* name = internet_address_get_name(address); name && *name) out += std::string(name) + " ";
        out += "<" + std::string(internet_address_mailbox_get_addr(reinterpret_cast<InternetAddressMailbox*>(address))) + ">";
    }
    return out;
}

std::string header_or_none(GMimeMessage* message, const char* name) {
    const char* value = g_mime_object_get_header(reinterpret_cast<GMimeObject*>(message), name);
    // expected_view always expects "(none)" for Bcc, so every built message must go out without a
    // Bcc header.
    return value ? value : "(none)";
}

// Headers as decoded text plus the body tree with decoded contents, one item per line.
std::string reparsed(const std::string& bytes) {
    // The initialiser of a function-local static runs g_mime_init once, on the first call.
    static const bool initialised = (g_mime_init(), true);
    (void)initialised;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    // Bytes that GMime cannot turn into a message give a fixed text that never equals an expected
    // view.
    if (!message) return "(unparsable)";
    const char* subject = g_mime_message_get_subject(message.get());
    return "From: " + describe_addresses(g_mime_message_get_from(message.get())) +
           "\nSubject: " + (subject ? subject : "(none)") +
           "\nTo: " + describe_addresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO)) +
           "\nCc: " + describe_addresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC)) +
           "\nBcc: " + header_or_none(message.get(), "Bcc") +
           "\nIn-Reply-To: " + header_or_none(message.get(), "In-Reply-To") +
           "\nReferences: " + header_or_none(message.get(), "References") +
           "\nBody: " + describe_part(g_mime_message_get_mime_part(message.get()));
}

// Every line ends in CR LF, stays within 78 characters and is ASCII.
void expect_wire_form(const std::string& bytes) {
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Any byte of 0x80 or above fails at once, because all 8-bit content must have been
        // transfer-encoded.
        ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80) << "non-ASCII byte at " << i;
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
            // i - 1 - line_start is the line length without its CR LF, and it may not exceed 78
            // characters.
            EXPECT_LE(i - 1 - line_start, 78U) << bytes.substr(line_start, i - line_start);
            line_start = i + 1;
        } else if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    // line_start reaches the end only when the last byte was the LF of a CR LF pair.
    EXPECT_EQ(line_start, bytes.size()) << "message does not end with CR LF";
}

struct GoldenCase {
    std::string name;
    OutgoingMessage message;
};

std::string read_golden(const std::string& name) {
    // The file is read in binary mode so that CR LF pairs are compared as stored; a missing file
    // reads as empty and fails the comparison.
    std::ifstream file(std::string(OMBRELIN_SMTP_GOLDEN_DIR) + "/" + name + ".eml", std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string crlf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Puts a CR before each LF that has none; a lone CR stays as it is, so "a\rb\n" becomes
        // "a\rb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string expected_addresses(const std::vector<Address>& addresses) {
    std::string out;
    for (const Address& address : addresses) {
        if (!out.empty()) out += ", ";
        // A display name is expected with each run of CR and LF folded to one blank, followed by a
        // blank and the <mailbox>, which is the form describe_addresses prints.
        if (address.name) out += crlf_to_blank(*address.name) + " ";
        out += "<" + address.email + ">";
    }
    return out;
}

// What the message must read back as, derived from the input alone (and whether a single text
// part went out in base64, which carries no line end of its own).
std::string expected_view(const OutgoingMessage& m, const std::string& bytes) {
    // Text parts are expected with CR LF line ends, since the reparsed content comes back that
    // way.
    const auto text_part = [](std::string_view type, std::string_view content) {
        return std::string(type) + " {" + crlf(content) + "}";
    };
    std::string body = text_part("text/plain", m.text);
    // An html body wraps text and html in multipart/alternative, and attachments then wrap that in
    // multipart/mixed in input order.
    if (m.html) body = "multipart/alternative[" + body + ", " + text_part("text/html", *m.html) + "]";
    if (!m.attachments.empty()) {
        body = "multipart/mixed[" + body;
        for (const OutgoingAttachment& a : m.attachments) {
            // A media type without '/' is expected as application/octet-stream; otherwise
            // everything from the first ';' is cut, so "text/csv; charset=..." is expected as
            // "text/csv".
            const std::string type = a.mime_type.find('/') == std::string::npos ? "application/octet-stream"
                                                                                  : a.mime_type.substr(0, a.mime_type.find(';'));
            body += ", " + type + " name=" + a.filename + " {" + a.data + "}";
        }
        body += "]";
    } else if (!m.html && !m.text.empty() && !crlf(m.text).ends_with("\r\n") &&
               bytes.find("Content-Transfer-Encoding: base64") == std::string::npos) {
        // For example, the text "Hello" sent as 7bit or quoted-printable reads back as
        // "Hello\r\n"; an empty text, or one that already ends in a line end, gets nothing added.
        body.insert(body.size() - 1, "\r\n");  // a single part ends with a line end
    }
    std::string references;
    // References are expected after bracket_references, joined by single blanks.
    for (const std::string& id : bracket_references(m.references)) references += (references.empty() ? "" : " ") + id;
    // Subject and names are expected with line breaks folded, and ids with control bytes stripped,
    // so the test fails if a CR LF inside an id ever reaches the header section.
    return "From: " + expected_addresses({*m.from}) + "\nSubject: " + crlf_to_blank(m.subject) +
           "\nTo: " + expected_addresses(m.to) + "\nCc: " + expected_addresses(m.cc) + "\nBcc: (none)" +
           "\nIn-Reply-To: " + (m.in_reply_to ? strip_controls(bracket_id(*m.in_reply_to)) : "(none)") +
           "\nReferences: " + (m.references.empty() ? "(none)" : strip_controls(references)) + "\nBody: " + body;
}

// The minimal valid message that every other case starts from: a named sender, one bare recipient,
// a short subject and two text lines.
OutgoingMessage base_message() {
    OutgoingMessage message;
    message.from = named("Anna Beispiel", "anna@example.org");
    message.to = {bare("bob@example.com")};
    message.subject = "Hallo";
    message.text = "Hi Bob,\nsee you.\n";
    return message;
}

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    {
        cases.push_back({"TextOnly", base_message()});
    }
    {
        OutgoingMessage m = base_message();
        m.from = named("Anna", "anna@example.org");
        m.subject = "";
        m.text = "Hello";
        m.html = "";
        // An empty subject and an empty html body must still give a multipart/alternative with an
        // empty html part.
        cases.push_back({"AlternativeWithEmptyHtml", m});
    }
    {
        OutgoingMessage m = base_message();
        m.text = "See attached.";
        // Names with quotes, accents and a long non-Latin name are paired with types that are
        // empty, carry parameters, are bogus or hold their own name parameter; the PDF data
        // contains a NUL, hence the explicit length of 18.
        m.attachments = {
            {"Bericht \"final\".pdf", "application/pdf", std::string("%PDF-1.4\n\xff\x00\x01binary", 18)},
            {"notes", "", "one short line"},
            {"Liste.csv", "text/csv; charset=\"utf-8\"; header=present", "a,b\nc,d\n"},
            {"résumé 2026.txt", "bogus", "x\r\n"},
            {"報告-最終版-プロジェクト計画.docx",
             "application/vnd.openxmlformats-officedocument.wordprocessingml.document; name=\"a b\"", "PK"},
        };
        cases.push_back({"AttachmentsWithOddNamesAndTypes", m});
    }
    {
        OutgoingMessage m = base_message();
        m.from = named("Jörg Müller", "joerg@example.org");
        m.to = {named("Иван Петров", "ivan@example.ru"), named("O'Brien, Pat", "pat@example.ie")};
        m.cc = {named("Zoë \"Z\" Åberg — Straße — ein sehr langer Anzeigename mit Umlauten äöü", "zoe@example.se")};
        m.subject = "Grüße aus Köln — привет 😀 und noch ein ziemlich langer Betreff dazu";
        m.text = "Liebe Grüße aus der Stadt am Rhein,\nwir sehen uns nächste Woche.\nJörg\n";
        m.html = "<p>Привет, как дела?</p>";
        m.attachments = {{"Übersicht.pdf", "application/pdf", "%PDF"}};
        cases.push_back({"NonAsciiEverywhere", m});
    }
    {
        OutgoingMessage m = base_message();
        m.subject = "A very long subject line that keeps going and going well past the usual limit of a header line";
        // An 80-character line goes past the line limit and forces an encoding; the 'z' line ends
        // in a blank just before its line end.
        m.text = std::string(80, 'x') + "\nshort line\n" + std::string(75, 'y') + "\n" + std::string(75, 'z') + " \n";
        cases.push_back({"LongLines", m});
    }
    {
        OutgoingMessage m = base_message();
        // Mixes LF, CR LF, a lone CR and a missing final line end in one text.
        m.text = "one\ntwo\r\nthree\rfour";
        cases.push_back({"BareLineEnds", m});
    }
    {
        OutgoingMessage m = base_message();
        m.to.clear();
        // With no To and no Cc the message must still build, and the Bcc recipient may appear in
        // no header.
        m.bcc = {named("Secret", "secret@example.com")};
        cases.push_back({"BccOnly", m});
    }
    {
        OutgoingMessage m = base_message();
        m.subject = "Re: line\r\n\r\nBcc: victim@example.com";
        m.from = named("Anna\r\nBcc: victim@example.com", "anna@example.org");
        m.in_reply_to = "  <<orig@example.com>> ";
        // CR LF hidden in the subject, the sender's name and a reference must not yield a Bcc
        // header; the in-reply-to id has blanks and doubled brackets for bracket_id to normalise.
        m.references = {"first@example.com", "<second@example.com>", "<a@x> <b@y>", "<evil@x>\r\nBcc: victim@example.com"};
        cases.push_back({"ReplyIdsWithStrayBrackets", m});
    }
    return cases;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, BuildsTheExactBytesAndReparses) {
    const GoldenCase& c = GetParam();
    const std::string bytes = build(c.message);
    // OMBRELIN_WRITE_GOLDEN=1 rewrites the golden files after a deliberate change of the layout.
    if (std::getenv("OMBRELIN_WRITE_GOLDEN")) {
        std::ofstream(std::string(OMBRELIN_SMTP_GOLDEN_DIR) + "/" + c.name + ".eml", std::ios::binary) << bytes;
    }
    // The bytes are checked three ways, in this order: against the stored file, for wire form, and
    // for meaning through the reparse; expected_view receives the bytes to learn whether base64
    // was used.
    EXPECT_EQ(bytes, read_golden(c.name));
    expect_wire_form(bytes);
    EXPECT_EQ(reparsed(bytes), expected_view(c.message, bytes));
}

// Each case takes its name field as the test name, which is also the stem of its golden file.
INSTANTIATE_TEST_SUITE_P(Messages, Golden, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& param_info) { return param_info.param.name; });

std::string build_error_text(const OutgoingMessage& message) {
    auto bytes = build_message(message, fixed_sources());
    // Gives the error as the user would see it, or "(built)", so that an unexpected success shows
    // up in the comparison.
    return bytes ? "(built)" : fmt_proto_error(bytes.error());
}

TEST(BuildMessage, RefusesWhatCannotBeSent) {
    OutgoingMessage no_sender = base_message();
    no_sender.from.reset();
    EXPECT_EQ(build_error_text(no_sender), "message could not be built: no sender");

    OutgoingMessage no_recipients = base_message();
    no_recipients.to.clear();
    EXPECT_EQ(build_error_text(no_recipients), "message could not be built: no recipients");

    OutgoingMessage bad_from = base_message();
    bad_from.from = bare("anna");
    EXPECT_EQ(build_error_text(bad_from), "message could not be built: anna: Missing domain or user");

    OutgoingMessage bad_cc = base_message();
    bad_cc.to.push_back(bare("carol@example.com"));
    bad_cc.cc = {bare("dave@example.com"), bare("eve@exa mple.com")};
    // The refusal names the first bad address along with its check_address reason; carol in To and
    // dave in Cc are valid and are passed over.
    EXPECT_EQ(build_error_text(bad_cc), "message could not be built: eve@exa mple.com: Invalid email domain");

    OutgoingMessage bad_bcc = base_message();
    bad_bcc.bcc = {bare("fr ank@example.com")};
    EXPECT_EQ(build_error_text(bad_bcc), "message could not be built: fr ank@example.com: Invalid email user");
}

TEST(BuildMessage, ErrorBecomesNetworkKind) {
    OutgoingMessage message = base_message();
    message.from.reset();
    const auto built = build_message(message, fixed_sources());
    ASSERT_FALSE(built);
    // A build failure maps to CoreError::network carrying the same text.
    EXPECT_EQ(core_error_from_proto(built.error()),
              core::CoreError::network("message could not be built: no sender"));
}

TEST(BuildMessage, MessageIdTakesTheSenderDomainAsTyped) {
    OutgoingMessage message = base_message();
    message.from = bare("Anna@Example.ORG");
    // The part after '@' keeps the sender's capitals, and the uuid from the fixed sources forms
    // the part before it.
    EXPECT_NE(build(message).find("\r\nMessage-ID: <0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0@Example.ORG>\r\n"),
              std::string::npos);
}

TEST(BuildMessage, DateIsUtcWithTwoDigitDay) {
    ComposeSources sources = fixed_sources();
    // The day of the month is below 10, so it must be zero-padded; the zone is written as +0000.
    sources.now = [] { return std::chrono::sys_days{std::chrono::year{2027} / 1 / 5} + std::chrono::seconds{7}; };
    const auto bytes = build_message(base_message(), sources);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find("\r\nDate: Tue, 05 Jan 2027 00:00:07 +0000\r\n"), std::string::npos);
}

TEST(BuildMessage, TwoBuildsDifferInIdAndBoundaries) {
    OutgoingMessage message = base_message();
    message.html = "<p>x</p>";
    // Built with the default sources; the test requires the id and the boundary to differ between
    // the two builds.
    const auto first = build_message(message);
    const auto second = build_message(message);
    ASSERT_TRUE(first && second);
    const auto after = [](const std::string& bytes, std::string_view key, std::size_t length) {
        return bytes.substr(bytes.find(key) + key.size(), length);
    };
    EXPECT_NE(after(*first, "Message-ID: <", 36), after(*second, "Message-ID: <", 36));
    // 41 characters are 40 of boundary plus the closing quote, and the checks below require that
    // quote and 40 letters or digits before it.
    const std::string boundary = after(*first, "boundary=\"", 41);
    EXPECT_NE(boundary, after(*second, "boundary=\"", 41));
    EXPECT_EQ(boundary.back(), '"');
    EXPECT_TRUE(std::all_of(boundary.begin(), boundary.end() - 1, [](char c) { return std::isalnum(c) != 0; }));
}

TEST(AllRecipients, KeepsOrderAndFirstSpellingAndDropsNames) {
    OutgoingMessage message = base_message();
    message.to = {named("Bob", "Bob@Example.com"), bare("carol@example.com")};
    message.cc = {bare("bob@example.com"), bare("dave@example.com")};
    message.bcc = {bare("CAROL@example.com"), bare("erin@example.com")};
    EXPECT_EQ(all_recipients(message),
              (std::vector<std::string>{"Bob@Example.com", "carol@example.com", "dave@example.com", "erin@example.com"}));
    // Both headers keep their own mailbox.
    const std::string bytes = build(message);
    // De-duplication affects only the envelope list; each header still lists its own mailboxes
    // with the names given.
    EXPECT_NE(bytes.find("\r\nTo: Bob <Bob@Example.com>, carol@example.com\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nCc: bob@example.com, dave@example.com\r\n"), std::string::npos);
}

TEST(BracketId, NormalisesTheOutermostBrackets) {
    // Only blanks and the outermost runs of brackets are removed, so "<>id@x<<" gives "<id@x>",
    // and an empty or all-blank id gives "<>".
    EXPECT_EQ(bracket_id("  <<id@example.com>> "), "<id@example.com>");
    EXPECT_EQ(bracket_id("id@example.com"), "<id@example.com>");
    EXPECT_EQ(bracket_id("<>id@x<<"), "<id@x>");
    EXPECT_EQ(bracket_id(""), "<>");
    EXPECT_EQ(bracket_id(" \t "), "<>");
    // A reference that already holds several bracketed ids is kept as one entry, unchanged.
    EXPECT_EQ(bracket_references({"<a@x> <b@y>", "c@z"}), (std::vector<std::string>{"<a@x> <b@y>", "<c@z>"}));
}

// The Content-Transfer-Encoding of the last part of a built message.
std::string last_transfer_encoding(const OutgoingMessage& message) {
    const std::string bytes = build(message);
    const std::string key = "Content-Transfer-Encoding: ";
    // rfind picks the last part's header; in a single-part message it is the only one.
    const std::size_t start = bytes.rfind(key) + key.size();
    return bytes.substr(start, bytes.find("\r\n", start) - start);
}

struct EncodingCase {
    std::string label;
    std::string content;
    // When true the content goes into one attachment, and when false it becomes the message text.
    bool attachment;
    std::string encoding;
};

class TransferEncodingChoice : public testing::TestWithParam<EncodingCase> {};

TEST_P(TransferEncodingChoice, FollowsTheContent) {
    const EncodingCase& c = GetParam();
    OutgoingMessage message = base_message();
    if (c.attachment) {
        message.attachments = {{"file", "application/octet-stream", c.content}};
    } else {
        message.text = c.content;
    }
    // Each case checks both the chosen encoding and the decoded round trip.
    EXPECT_EQ(last_transfer_encoding(message), c.encoding) << c.label;
    const std::string bytes = build(message);
    EXPECT_EQ(reparsed(bytes), expected_view(message, bytes)) << c.label;
}

// Text lines of up to 75 bytes stay 7bit, while 76 bytes need quoted-printable, a later line
// counting the line feed before it (so 74 bytes there); a lone CR or a NUL in text forces
// quoted-printable, mostly non-Latin text gives base64, and in attachments any byte above 127 or
// repeated NULs give base64, bare LFs give quoted-printable and CR LF lines stay 7bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferEncodingChoice,
    testing::Values(
        EncodingCase{"empty text", "", false, "7bit"},
        EncodingCase{"75-byte line", std::string(75, 'a') + "\nb", false, "7bit"},
        EncodingCase{"76-byte line", std::string(76, 'a'), false, "quoted-printable"},
        EncodingCase{"later line counts the line feed before it", "a\n" + std::string(75, 'b'), false,
                     "quoted-printable"},
        EncodingCase{"later line of 74", "a\n" + std::string(74, 'b') + "\n", false, "7bit"},
        EncodingCase{"80-byte ASCII lines", std::string(80, 'x') + "\n" + std::string(80, 'y'), false,
                     "quoted-printable"},
        EncodingCase{"text with bare line feeds", "one\ntwo\n", false, "7bit"},
        EncodingCase{"text with a lone CR", "one\rtwo", false, "quoted-printable"},
        EncodingCase{"German text", "Schöne Grüße aus Köln, wir sehen uns am Wochenende.\n", false,
                     "quoted-printable"},
        EncodingCase{"mostly non-Latin script", "Привет, как дела? Всё хорошо.", false, "base64"},
        EncodingCase{"attachment with a byte above 127", "ab\xe9", true, "base64"},
        EncodingCase{"one short ASCII line", "hello", true, "7bit"},
        EncodingCase{"ASCII lines with bare line feeds", "a,b\nc,d\n", true, "quoted-printable"},
        EncodingCase{"ASCII lines with CR LF", "a,b\r\nc,d\r\n", true, "7bit"},
        EncodingCase{"control bytes other than NUL", std::string("\x01\x02\x03\x04" "a", 5), true, "7bit"},
        EncodingCase{"NUL every other byte", std::string("a\0b\0c\0", 6), true, "base64"},
        EncodingCase{"one NUL in text", std::string("abc\0defgh", 9), false, "quoted-printable"}),
    [](const testing::TestParamInfo<EncodingCase>& param_info) { return "Case" + std::to_string(param_info.index); });

TEST(MediaType, ParametersAreKeptAndNonsenseBecomesOctetStream) {
    const auto type_of = [](std::string mime_type) {
        OutgoingMessage message = base_message();
        message.attachments = {{"f", std::move(mime_type), "x"}};
        const std::string bytes = build(message);
        // 14 is the length of "Content-Type: ", and rfind lands on the attachment, the last part.
        const std::size_t start = bytes.rfind("Content-Type: ") + 14;
        return bytes.substr(start, bytes.find("\r\nContent-Transfer-Encoding", start) - start);
    };
    EXPECT_EQ(type_of(""), "application/octet-stream");
    EXPECT_EQ(type_of("pdf"), "application/octet-stream");
    EXPECT_EQ(type_of("text/"), "application/octet-stream");
    // A CR LF inside the type also makes it nonsense, so no extra header line can come from it.
    EXPECT_EQ(type_of("text/plain\r\nX-Evil: 1"), "application/octet-stream");
    EXPECT_EQ(type_of("Text/Plain"), "Text/Plain");
    // Parameters are kept and quoted only where needed: charset="iso-8859-1" loses its quotes, a
    // value with blanks and escaped quotes keeps them, and a blank before ';' is dropped.
    EXPECT_EQ(type_of("text/plain; charset=\"iso-8859-1\"; format=flowed"), "text/plain; charset=iso-8859-1; format=flowed");
    EXPECT_EQ(type_of("application/x-thing ; name=\"a \\\"b\\\"\""), "application/x-thing; name=\"a \\\"b\\\"\"");
}

}  // namespace
}  // namespace ombrelin::proto
