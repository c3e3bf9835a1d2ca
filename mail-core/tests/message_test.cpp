#include "mail_core/message.hpp"

#include "mail_core/unicode.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ombrelin::core {

void PrintTo(const Address& address, std::ostream* out) { *out << fmt_address(address); }

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(OMBRELIN_EML_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using namespace std::chrono;
using namespace std::string_literals;

TEST(ParseSummary, ReadsTheHeaders) {
    const HeaderSummary summary = parse_summary(fixture("headers.eml"));
    EXPECT_EQ(summary.message_id, "second@example.org");
    EXPECT_EQ(summary.in_reply_to, "parent@example.org");
    EXPECT_EQ(summary.references,
              (std::vector<std::string>{"root@example.org", "middle@example.org", "parent@example.org"}));
    EXPECT_EQ(summary.subject, "Re: Grüße aus Köln");
    EXPECT_EQ(summary.from, address_new("Anna Beispiel", "anna@example.org"));
    EXPECT_EQ(summary.to, (std::vector<Address>{address_new(std::nullopt, "a@example.org"),
                                                 address_new("B", "b@example.org"),
                                                 address_new(std::nullopt, "c@example.org")}));
    EXPECT_EQ(summary.cc, (std::vector<Address>{address_new(std::nullopt, "blank@example.org"),
                                                 address_new("Ärne", "aerne@example.org")}));
    EXPECT_EQ(summary.reply_to, (std::vector<Address>{address_new(std::nullopt, "antwort@example.org")}));
    EXPECT_EQ(summary.date, sys_days(2026y / December / 15) + 8h);
    EXPECT_TRUE(summary.has_attachments);
}

// A zone written straight after the time is still the zone, and the time keeps its minutes and
// seconds: read field by field and through the parser's message alike.
TEST(ParseSummary, DatesWithTheZoneAgainstTheTime) {
    const sys_days day = sys_days(2026y / January / 5);
    const struct {
        std::string date;
        sys_seconds utc;
    } cases[] = {
        {"Mon, 5 Jan 2026 00:01+0000", day + 1min},
        {"Mon, 5 Jan 2026 10:30:15+0200", day + 8h + 30min + 15s},
        {"5 Jan 2026 10:30-0130", day + 12h},
        {"Mon, 5 Jan 2026 10:30GMT", day + 10h + 30min},
        {"Mon, 5 Jan 2026 10:30:59EST (Ostküste)", day + 15h + 30min + 59s},
        {"Mon, 5 Jan 2026 10:30 +0200", day + 8h + 30min},
    };
    for (const auto& c : cases) {
        const std::string block = "Subject: d\r\nDate: " + c.date + "\r\n\r\n";
        EXPECT_EQ(parse_summary(block).date, c.utc) << c.date;
        // The whole message is read through the parser's message, not field by field.
        const auto message = parse_full_message(block + "x");
        EXPECT_EQ(message.summary.date, c.utc) << c.date;
    }
}

TEST(ParseSummary, MissingAndBrokenHeadersLeaveFieldsEmpty) {
    const HeaderSummary summary = parse_summary(fixture("missing_headers.eml"));
    EXPECT_EQ(summary.subject, "only a subject");
    EXPECT_FALSE(summary.message_id || summary.in_reply_to || summary.from || summary.date);
    EXPECT_TRUE(summary.to.empty() && summary.references.empty());
    EXPECT_FALSE(summary.has_attachments);
    EXPECT_FALSE(parse_summary(fixture("nested.eml")).has_attachments);  // multipart/alternative

    const HeaderSummary broken = parse_summary(fixture("html_only.eml"));
    EXPECT_TRUE(is_valid_utf8(broken.subject));
    EXPECT_FALSE(broken.subject.empty());
}

// No bytes make reading fail: without a header section the whole text is the plain-text body of
// a message without fields, and Content-* fields alone are a header section.
TEST(ParseFullMessage, BytesWithoutAHeaderSectionAreTheBody) {
    const std::string digest_parts =
        "--x\nContent-Type: text/plain\n\nDigest\n--x\n--x\nContent-Type: application/pdf; name=a.pdf\n"
        "Content-Disposition: attachment\n\n%PDF\n--x--\n";
    const struct {
        std::string raw;
        std::string text;
        std::size_t attachments;
        bool summary_has_attachments;
    } cases[] = {
        {"", "", 0, false},
        {"hello world\n", "hello world\n", 0, false},
        {"Digest vom 3. M\xe4rz\n\nFrom: a@example.org\n", "Digest vom 3. M\u00e4rz\n\nFrom: a@example.org\n", 0, false},
        {"\x01\x02 binary \x80\n\nbody", "\x01\x02 binary \u20ac\n\nbody", 0, false},
        {"\nafter an empty header section\n", "\nafter an empty header section\n", 0, false},
        {"Content-Type: text/plain\n\nhello\n", "hello\n", 0, false},
        {"Content-Type: multipart/mixed; boundary=x\n\n" + digest_parts, "Digest", 1, true},
    };
    for (const auto& c : cases) {
        const ParsedMessage message = parse_full_message(c.raw);
        EXPECT_EQ(message.text, c.text) << c.raw;
        EXPECT_TRUE(message.html && is_valid_utf8(*message.html)) << c.raw;
        EXPECT_EQ(message.attachments.size(), c.attachments) << c.raw;
        EXPECT_EQ(attachment_bytes(c.raw, c.attachments), std::nullopt) << c.raw;
        HeaderSummary summary;
        summary.has_attachments = c.attachments > 0;
        EXPECT_EQ(message.summary, summary) << c.raw;
        summary.has_attachments = c.summary_has_attachments;
        EXPECT_EQ(parse_summary(c.raw), summary) << c.raw;
    }
    EXPECT_EQ(attachment_bytes("Content-Type: multipart/mixed; boundary=x\n\n" + digest_parts, 0), "%PDF");
}

TEST(ParseFullMessage, AlternativeWithRelatedImage) {
    const auto message = parse_full_message(fixture("nested.eml"));
    EXPECT_EQ(message.text, "Plain body");
    EXPECT_EQ(message.html, "<p>HTML body <img src=\"cid:part1.logo\"></p>");
    ASSERT_EQ(message.attachments.size(), 1u);
    const ParsedAttachment& image = message.attachments[0];
    EXPECT_EQ(image.mime_type, "image/png");
    EXPECT_EQ(image.content_id, "part1.logo");
    EXPECT_EQ(image.size, 8u);
    EXPECT_TRUE(image.is_inline);
    EXPECT_TRUE(message.summary.has_attachments);
}

TEST(ParseFullMessage, AttachmentsInMessageOrder) {
    const std::string raw = fixture("attachments.eml");
    const auto message = parse_full_message(raw);
    EXPECT_EQ(message.text, "Grüße");
    ASSERT_EQ(message.attachments.size(), 4u);
    const auto& pdf = message.attachments[0];
    EXPECT_EQ(pdf.mime_type, "application/pdf");
    EXPECT_EQ(pdf.filename, "a.pdf");
    EXPECT_FALSE(pdf.is_inline);
    EXPECT_EQ(attachment_bytes(raw, 0), "%PDF-1.4\n");
    const auto& only_type = message.attachments[1];
    EXPECT_EQ(only_type.mime_type, "image/octet-stream");
    EXPECT_EQ(only_type.filename, "Grüße.txt");
    EXPECT_TRUE(only_type.is_inline);  // attachment disposition, but a Content-ID
    EXPECT_EQ(message.attachments[2].mime_type, "application/octet-stream");
    const auto& attached = message.attachments[3];
    EXPECT_EQ(attached.mime_type, "message/rfc822");
    const auto inner = attachment_bytes(raw, 3);
    ASSERT_TRUE(inner);
    EXPECT_EQ(attached.size, inner->size());
    EXPECT_NE(inner->find("inner body"), std::string::npos);
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        EXPECT_EQ(message.attachments[i].index, i);
        EXPECT_EQ(attachment_bytes(raw, i)->size(), message.attachments[i].size);
    }
    EXPECT_EQ(attachment_bytes(raw, message.attachments.size()), std::nullopt);
    EXPECT_EQ(parse_full_message(raw), message);  // stable between parses
}

// Direction controls in a file name would let it read as another name (and another type).
TEST(ParseFullMessage, FileNamesLoseTheirDirectionControls) {
    const struct {
        std::string header;
        std::string filename;
    } cases[] = {
        {"Content-Disposition: attachment; filename*=utf-8''rechnung%E2%80%AEtxt.exe", "rechnungtxt.exe"},
        {"Content-Type: application/octet-stream; name=\"=?utf-8?Q?a=E2=81=A6b=E2=81=A9=E2=80=AA.pdf?=\"", "ab.pdf"},
        {"Content-Disposition: attachment; filename*=utf-8''%E2%80%AB%E2%80%AC%E2%80%AD%E2%81%A7%E2%81%A8", ""},
        {"Content-Disposition: attachment; filename*=utf-8''%E2%80%8F%E2%80%A9x.txt", "\u200f\u2029x.txt"},
    };
    for (const auto& c : cases) {
        const std::string raw = "Subject: n\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Type: text/plain\n\nText\n--b\n" +
                                c.header + "\n\nbytes\n--b--\n";
        const auto message = parse_full_message(raw);
        ASSERT_EQ(message.attachments.size(), 1u) << c.header;
        EXPECT_EQ(message.attachments[0].filename, c.filename) << c.header;
    }
}

TEST(ParseFullMessage, MixedWithBodiesOnlyHasNoAttachments) {
    const auto message = parse_full_message(fixture("bodies_only_mixed.eml"));
    EXPECT_EQ(message.text, "first");
    EXPECT_TRUE(message.attachments.empty());
    EXPECT_FALSE(message.summary.has_attachments);
}

TEST(ParseFullMessage, BrokenCharsetsStillGiveText) {
    const auto broken = parse_full_message(fixture("broken_charset.eml"));
    ASSERT_TRUE(broken.text);
    EXPECT_EQ(*broken.text, "Köln été\n");
    ASSERT_TRUE(broken.html);
    EXPECT_TRUE(is_valid_utf8(*broken.html));

    const auto html_only = parse_full_message(fixture("html_only.eml"));
    ASSERT_TRUE(html_only.html && html_only.text);
    EXPECT_TRUE(is_valid_utf8(*html_only.html));
    EXPECT_EQ(*html_only.text, "Hallo\xC2\xA0Welt & mehr\n\nZeile \xEF\xBF\xBD zwei");
}

// Damaged headers that other readers read past: a Content-Type that is invalid or has no subtype
// reads as text/plain with its charset; a header section ends at a line that is neither a field
// nor a continuation, which with all after it is the body (also in a MIME part).
TEST(ParseFullMessage, DamagedHeadersStillGiveTheBody) {
    const struct {
        const char* name;
        std::string raw;
        std::optional<std::string> text;
        std::size_t attachments;
        std::optional<std::string> from;  // of the summary
    } cases[] = {
        {"type without subtype", "Subject: a\r\nContent-Type: text; charset=us-ascii\r\n\r\nHallo Welt\r\n",
         "Hallo Welt\r\n", 0, std::nullopt},
        {"invalid type keeps its charset", "Subject: b\r\nContent-Type: /; charset=iso-8859-1\r\n\r\nHall\xF6 Welt\r\n",
         "Hall\xC3\xB6 Welt\r\n", 0, std::nullopt},
        {"invalid type", "Subject: c\r\nContent-Type: ;;;\r\n\r\nHallo\r\n", "Hallo\r\n", 0, std::nullopt},
        {"non-text type without subtype", "Subject: d\r\nContent-Type: image\r\n\r\nPNG\r\n", "PNG\r\n", 0, std::nullopt},
        {"multipart without subtype", "Subject: e\nContent-Type: multipart; boundary=x\n\n--x\n\nHallo\n--x--\n",
         "--x\n\nHallo\n--x--\n", 0, std::nullopt},
        {"valid type with junk after it (unchanged)", "Subject: f\r\nContent-Type: text/html charset=utf-8\r\n\r\n<p>Hi</p>",
         "Hi", 0, std::nullopt},
        {"valid non-text type (unchanged)", "Subject: g\r\nContent-Type: application/pdf\r\n\r\n%PDF", std::nullopt, 1,
         std::nullopt},
        {"stray line ends the header section", "Subject: h\r\nFrom: a@example.org\r\nThis is not a header\r\nHallo Welt\r\n",
         "This is not a header\r\nHallo Welt\r\n", 0, "a@example.org"},
        {"fields after a stray line are body", "Subject: i\nno field here\nFrom: late@example.org\n\nbody\n",
         "no field here\nFrom: late@example.org\n\nbody\n", 0, std::nullopt},
        {"stray line in a MIME part",
         "Subject: j\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\nnot a header\r\n"
         "Hallo Welt\r\n--x--\r\n",
         "not a header\r\nHallo Welt", 0, std::nullopt},
        {"MIME part without header fields", "Subject: k\nContent-Type: multipart/mixed; boundary=x\n\n--x\nHallo\n--x--\n", "Hallo",
         0, std::nullopt},
        // The field's text ends at the NUL byte, in the comment, after a backslash that quotes nothing.
        {"comment ending in a lone backslash", "Subject: l\nContent-Type: text(\\\0\n\nHallo\n"s, "Hallo\n", 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parse_full_message(c.raw);
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.html.has_value(), c.text.has_value());
        EXPECT_EQ(message.attachments.size(), c.attachments);
        HeaderSummary summary = parse_summary(c.raw);
        EXPECT_EQ(summary.from ? std::optional(summary.from->email) : std::nullopt, c.from);
        summary.has_attachments = message.summary.has_attachments;
        EXPECT_EQ(summary, message.summary);  // the same header section both ways
    }
}

// A multipart in which the parser finds no part (no delimiter line, no boundary, or a boundary
// that the delimiter lines do not use) shows its body as a plain-text body that names no charset,
// read exactly as the same text in a message of its own would be.
TEST(ParseFullMessage, MultipartsWithoutPartsShowTheirBody) {
    const std::string cut_short_body =
        "Vorwort\n--boundary-long-1234\nContent-Type: text/plain\n\nInnerer Text\n--boundary-long-1234--\n";
    const std::string other_boundary_body = "--BOUNDARY\nContent-Type: text/plain\n\nHallo da\n--BOUNDARY--\n";
    const std::string dashed_boundary_body = "----fa**f__fawf\nContent-Type: text/plain\n\nWerbung\n----fa**f__fawf--\n";
    const struct {
        const char* name;
        std::string raw;
        std::string text;
    } cases[] = {
        {"no delimiter line",
         "Subject: a\nContent-Type: multipart/mixed; boundary=\"BOUNDARY\"\n\nIhre Nachricht kam nicht an.\nGr\xfc\xdf" "e\n",
         "Ihre Nachricht kam nicht an.\nGr\u00fc\u00df" "e\n"},
        {"no boundary", "Subject: b\nContent-Type: multipart/alternative;\n\nNur Text.\nZweite Zeile.\n",
         "Nur Text.\nZweite Zeile.\n"},
        {"boundary cut short", "Subject: c\nContent-Type: multipart/mixed; boundary=\"bo\"\n\n" + cut_short_body, cut_short_body},
        {"boundary differs", "Subject: d\nContent-Type: multipart/mixed; boundary=BOUNDARY_\n\n" + other_boundary_body,
         other_boundary_body},
        {"boundary differs inside", "Subject: e\nContent-Type: multipart/mixed; boundary=\"--faf__fawf\"\n\n" + dashed_boundary_body,
         dashed_boundary_body},
        {"close delimiter only", "Subject: f\nContent-Type: multipart/mixed; boundary=x\n\nvorher\n--x--\nnachher\n",
         "vorher\nnachher\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parse_full_message(c.raw);
        EXPECT_EQ(message.text, c.text);
        const auto alone = parse_full_message("Subject: s\n\n" + c.text);
        ASSERT_TRUE(alone.html);
        EXPECT_EQ(message.html, alone.html);
        EXPECT_TRUE(message.attachments.empty());
        EXPECT_FALSE(message.summary.has_attachments);
    }
    EXPECT_EQ(parse_full_message(cases[1].raw).html, "Nur Text.<br>\nZweite Zeile.<br>\n<br>");

    // Where it stands among other parts, it is filed as a plain-text part there.
    const std::string nested =
        "Subject: g\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\nContent-Type: application/pdf\n"
        "Content-Disposition: attachment; filename=a.pdf\n\n%PDF\n--outer\nContent-Type: multipart/alternative\n\n"
        "Innen ohne Grenze\n--outer--\n";
    const auto message = parse_full_message(nested);
    EXPECT_EQ(message.text, "Innen ohne Grenze");
    EXPECT_EQ(message.html, "Innen ohne Grenze<br>");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].filename, "a.pdf");
    EXPECT_EQ(attachment_bytes(nested, 0), "%PDF");
    EXPECT_EQ(attachment_bytes(nested, 1), std::nullopt);

    // A body of white space only leaves the message without a body, as before.
    for (const char* body : {"", " \n\t\n", "\r\n\r\n", "\n--x--\n  \n"}) {
        const auto empty = parse_full_message(std::string("Subject: h\nContent-Type: multipart/mixed; boundary=x\n\n") + body);
        EXPECT_EQ(empty.text, std::nullopt) << body;
        EXPECT_EQ(empty.html, std::nullopt) << body;
        EXPECT_TRUE(empty.attachments.empty()) << body;
    }
}

// Text that names no charset, or names Windows-1252, reads as Windows-1252 also where it holds
// one of the five bytes the code page leaves undefined: those become the C1 controls of the same
// value, and the euro sign, quotes and dashes around them stay what they are.
TEST(ParseFullMessage, TextReadsAsWindows1252WithItsUndefinedBytes) {
    const std::string bytes = "\x80 \x93zitiert\x94 \x96 Strich";
    const std::string text = "\u20ac \u201czitiert\u201d \u2013 Strich";
    const struct {
        const char* name;
        std::string raw;
        std::string text;
    } cases[] = {
        {"no charset", "Subject: a\n\n" + bytes + " \x81", text + " \u0081"},
        {"no charset, no undefined byte", "Subject: b\n\n" + bytes, text},
        {"all five", "Subject: c\n\n\x81\x8d\x8f\x90\x9d\x9f\xa0\xff", "\u0081\u008d\u008f\u0090\u009d\u0178\u00a0\u00ff"},
        {"declared windows-1252", "Subject: d\nContent-Type: text/plain; charset=windows-1252\n\n" + bytes + "\x9d",
         text + "\u009d"},
        {"declared cp1252", "Subject: e\nContent-Type: text/plain; charset=CP1252\n\n\x8f" + bytes, "\u008f" + text},
        {"declared and unknown charset", "Subject: f\nContent-Type: text/plain; charset=x-unbekannt\n\n" + bytes + "\x90",
         text + "\u0090"},
        {"HTML without charset", "Subject: g\nContent-Type: text/html\n\n<p>" + bytes + "\x8d</p>", text + "\u008d"},
        {"no header section", "\x01 " + bytes + "\x81", "\x01 " + text + "\u0081"},
        // Declared Windows-1252 whose bytes are UTF-8 and hold an undefined byte (U+201D ends in
        // 0x9D) is UTF-8 mislabelled, as before.
        {"declared windows-1252, UTF-8 bytes", "Subject: h\nContent-Type: text/plain; charset=windows-1252\n\n\u201ezitiert\u201d",
         "\u201ezitiert\u201d"},
        {"declared iso-8859-1 (unchanged)", "Subject: i\nContent-Type: text/plain; charset=iso-8859-1\n\n\x80\x81", "\u0080\u0081"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parse_full_message(c.raw);
        EXPECT_EQ(message.text, c.text);
    }
}

// The converter of plain text to HTML looks for escaped "From " lines; a text whose last line is
// the beginning of one keeps its conversion (and the converter its buffer).
TEST(ParseFullMessage, PlainTextEndingInAQuoteMarkIsConverted) {
    const struct {
        std::string body;
        std::string html;
    } cases[] = {
        {">", "&gt;<br>"},
        {"Hallo\r\n>Fro", "Hallo&#13;<br>\n&gt;Fro<br>"},
        {">From", "&gt;From<br>"},
        {"Hallo\n> ", "Hallo<br>\n&gt; <br>"},
    };
    for (const auto& c : cases) {
        const auto message = parse_full_message("Subject: q\n\n" + c.body);
        EXPECT_EQ(message.text, c.body);
        EXPECT_EQ(message.html, c.html) << c.body;
    }
}

// Web addresses in a plain-text body become links whole, wherever they stand: at the very end of
// the text without a line end (where the conversion once read past its buffer), with a numeric
// host, a port or a path, and without the punctuation or bracket that follows them.
TEST(ParseFullMessage, PlainTextAddressesAreLinkedWhole) {
    const struct {
        std::string body;
        std::string html;
    } cases[] = {
        {"http://10.0.0.1", "<a href=\"http://10.0.0.1\">http://10.0.0.1</a><br>"},
        {"http://1", "<a href=\"http://1\">http://1</a><br>"},
        {"www.1", "<a href=\"http://www.1\">www.1</a><br>"},
        {"siehe http://10.0.0.1\n", "siehe <a href=\"http://10.0.0.1\">http://10.0.0.1</a><br>\n<br>"},
        {"x http://10.0.0.1 y", "x <a href=\"http://10.0.0.1\">http://10.0.0.1</a> y<br>"},
        {"http://127.0.0.1:40404/x", "<a href=\"http://127.0.0.1:40404/x\">http://127.0.0.1:40404/x</a><br>"},
        {"Server: http://10.0.0.1/pfad/seite.html.",
         "Server: <a href=\"http://10.0.0.1/pfad/seite.html\">http://10.0.0.1/pfad/seite.html</a>.<br>"},
        {"(https://example.org/a_(b))", "(<a href=\"https://example.org/a_(b)\">https://example.org/a_(b)</a>)<br>"},
        {"<https://example.org/?a=1&b=2>",
         "&lt;<a href=\"https://example.org/?a=1&amp;b=2\">https://example.org/?a=1&amp;b=2</a>&gt;<br>"},
        {"https://example.org/a\"onmouseover=x",
         "<a href=\"https://example.org/a\">https://example.org/a</a>&quot;onmouseover=x<br>"},
        {"HTTPS://EXAMPLE.ORG, mailto:a@example.org!",
         "<a href=\"HTTPS://EXAMPLE.ORG\">HTTPS://EXAMPLE.ORG</a>, <a href=\"mailto:a@example.org\">mailto:a@example.org</a>!<br>"},
        {"https://example.org/\xc3\xbc\xc2\xa0weiter",
         "<a href=\"https://example.org/&#252;\">https://example.org/&#252;</a>&#160;weiter<br>"},
        {"http://10.0.0.1\thttp://", "<a href=\"http://10.0.0.1\">http://10.0.0.1</a>&#9;http://<br>"},
        {"xhttp://a.example awww.example.org www.", "xhttp://a.example awww.example.org www.<br>"},
    };
    for (const auto& c : cases) {
        const auto message = parse_full_message("Subject: l\n\n" + c.body);
        EXPECT_EQ(message.text, c.body);
        EXPECT_EQ(message.html, c.html) << c.body;
    }
}

// However deep the parts are nested, the body and the attachments at the bottom are read: the
// depth limit only ends the alternative and related rules, it hides nothing.
TEST(ParseFullMessage, DeepNestingIsFiledWithoutExhaustingTheStack) {
    std::ostringstream raw;
    raw << "From: a@example.org\nSubject: deep\nMIME-Version: 1.0\n";
    const int depth = 3000;
    for (int i = 0; i < depth; ++i) {
        const char* subtype = i % 2 ? "alternative" : "related";
        raw << "Content-Type: multipart/" << subtype << "; boundary=\"b" << i << "\"\n\n--b" << i << "\n";
    }
    raw << "Content-Type: text/plain\n\ndeep text\n--b" << depth - 1 << "\n";
    raw << "Content-Type: text/plain; name=notiz.txt\nContent-Disposition: attachment\n\nAnhang\n";
    for (int i = depth - 1; i >= 0; --i) raw << "--b" << i << "--\n";
    const auto message = parse_full_message(raw.str());
    EXPECT_EQ(message.text, "deep text");
    EXPECT_EQ(message.html, "deep text<br>");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].mime_type, "text/plain");
    EXPECT_EQ(message.attachments[0].filename, "notiz.txt");
    EXPECT_EQ(message.attachments[0].size, 6u);
    EXPECT_EQ(attachment_bytes(raw.str(), 0), "Anhang");
}

}  // namespace
}  // namespace ombrelin::core
