// parse_summary reads a block of plain header field lines itself and hands every other block to
// the parser's message. Whatever it reads itself must come out exactly as the parser's message
// gives it: compared on every file of the fuzz corpora, the MIME fixtures of the libraries and a
// few thousand generated header blocks with the values mail brings (encoded words, 8-bit text,
// groups, comments, broken dates and ids, repeated and folded fields).

#include "message/header_fields.hpp"
#include "message/header_section.hpp"
#include "message/header_summary.hpp"

#include "mail_core/message.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ombrelin::core {
namespace {

// Renders every summary field on one line so a failed comparison shows where the two readings
// part. Absent optionals print as "-", references only as its count, and a missing date as -1
// instead of the time point's tick count.
std::string describe(const HeaderSummary& s) {
    std::ostringstream out;
    const auto address = [&](const Address& a) { out << " [" << a.name.value_or("-") << "|" << a.email << "]"; };
    out << "message_id=" << s.message_id.value_or("-") << " in_reply_to=" << s.in_reply_to.value_or("-")
        << " references=" << s.references.size() << " subject=[" << s.subject << "] from=";
    if (s.from) address(*s.from);
    // Each of to, cc and reply_to gets its own " list:" marker even when empty, so an address can
    // never be read as belonging to the neighbouring list.
    for (const auto* list : {&s.to, &s.cc, &s.reply_to}) {
        out << " list:";
        for (const Address& a : *list) address(a);
    }
    out << " date=" << (s.date ? s.date->time_since_epoch().count() : -1) << " attachments=" << s.has_attachments;
    return out.str();
}

// Compares both readings of the raw message's header block; true when the block was one of plain
// field lines, which parse_summary reads itself.
bool expect_same_summary(const std::string& raw, const std::string& origin) {
    // Only the header block, cut where header_section_end says it ends, goes to the parser and to
    // the field reader, so both read the same bytes; parse_summary gets the whole raw message.
    const std::string_view block = std::string_view(raw).substr(0, header_section_end(raw, 0, 1).end);
    const HeaderSummary by_parser = summary_by_parser(block);
    // This check runs on every input. Whichever route parse_summary takes, its result must equal
    // the parser's summary.
    EXPECT_EQ(parse_summary(raw), by_parser) << origin;
    const auto fields = read_plain_header_fields(block);
    // When the block is not made of plain field lines there is nothing to compare field by field,
    // and the input counts toward the total only.
    if (!fields) return false;
    const auto by_fields = summary_of_fields(*fields);
    // summary_of_fields may decline a block it could split into fields; such a block also counts
    // as read by the parser.
    if (!by_fields) return false;
    // On a mismatch the message carries the origin, the raw block and both descriptions, enough to
    // rebuild the case by hand.
    EXPECT_EQ(*by_fields, by_parser) << origin << "\n" << block << "\nfields: " << describe(*by_fields)
                                     << "\nparser: " << describe(by_parser);
    return true;
}

// Collects the regular files under folder at any depth, in the iterator's unspecified order. A
// missing folder makes the iterator's constructor throw, so the test fails instead of silently
// counting zero files.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps CRLF and LF line endings byte for byte, which matters because the parser
    // and the field reader must see identical input.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(SummaryDifferential, FuzzCorporaAndMimeFixtures) {
    std::size_t read_by_fields = 0;
    std::size_t files = 0;
    for (const char* folder : {"fuzz/corpus", "mail-core/tests/eml", "mail-store/tests/data", "mail-proto/tests/golden"}) {
        // Paths are joined under OMBRELIN_SOURCE_DIR, so the fixtures are found whatever the
        // working directory is.
        for (const auto& path : files_below(std::filesystem::path(OMBRELIN_SOURCE_DIR) / folder)) {
            ++files;
            if (expect_same_summary(read_file(path), path.string())) ++read_by_fields;
        }
    }
    // The lower bounds catch fixture folders that are empty or moved away; with no files every
    // comparison would pass without testing anything.
    EXPECT_GT(files, 80U);
    EXPECT_GT(read_by_fields, 20U);  // the fixtures' own headers are plain
    std::cout << read_by_fields << " of " << files << " files read field by field\n";
}

// Header blocks put together at random from values mail really carries, and some it should not.
class HeaderBlockGenerator {
public:
    // A fixed seed makes the sequence of blocks, and so any failure, repeat on every run.
    explicit HeaderBlockGenerator(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        // The line ending is chosen once per block, CRLF in two of three blocks and LF in the
        // rest, so a block never mixes the two.
        const std::string end = pick({"\r\n", "\r\n", "\n"});
        std::string block;
        // One to twelve fields. The empty line that follows ends the header section, and a body
        // line makes the input a complete message.
        const std::size_t count = 1 + below(12);
        for (std::size_t i = 0; i < count; ++i) block += field(end);
        return block + end + "Body line" + end;
    }

private:
    // Uniform in 0 to bound - 1. Every caller passes a positive bound.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    template <std::size_t N>
    std::string pick(const char* const (&options)[N]) {
        return options[below(N)];
    }
    // One to three of the options.
    template <std::size_t N>
    std::string several(const char* const (&options)[N], const char* separator) {
        std::string list = pick(options);
        // below(3) adds zero to two more picks, giving one to three entries that may repeat, which
        // exercises duplicate addresses and ids.
        for (std::size_t i = below(3); i > 0; --i) list += separator + pick(options);
        return list;
    }

    std::string name(const char* canonical) {
        std::string spelled = canonical;
        // Cases 0 and 1 upper- or lower-case the whole name, e.g. "REPLY-TO" or "reply-to"; the
        // other four of six keep the canonical spelling. This tests that field names are matched
        // regardless of case.
        switch (below(6)) {
            case 0:
                // The cast to unsigned char is needed because passing a negative char to toupper
                // or tolower is undefined.
                for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                break;
            case 1:
                for (char& c : spelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                break;
            default: break;
        }
        return spelled;
    }

    // A value folded at one of its blanks now and then.
    std::string folded(std::string value, const std::string& end) {
        // The search starts at the middle, so only a blank in the second half can become a fold.
        // For "Rechnung Nr. 4711 (Kopie)" (25 characters) it starts at 12 and finds the blank
        // there, giving "Rechnung Nr." then the line end and a leading blank or tab before "4711
        // (Kopie)". The leading white space is what marks the next line as a continuation.
        const auto blank = value.find(' ', value.size() / 2);
        if (blank != std::string::npos && below(3) == 0) value.replace(blank, 1, end + pick({" ", "\t", "  "}));
        return value;
    }

    std::string subject() {
        static const char* const subjects[] = {
            "Quartalsbericht", "  Re: Hallo  ", "AW: Re: Fwd: Termin", "=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
            "=?UTF-8?B?UmU6IEdyw7zDn2U=?= und mehr", "=?iso-8859-1?q?Gr=FC=DFe?= =?iso-8859-1?q?_zur=FCck?=",
            "=?windows-1252?Q?=80_f=FCr_alle?=", "a=?utf-8?q?b?=c", "=?utf-8?q?unterminated", "=?x-unknown?q?abc?=",
            "=?utf-8?b?!!!?=", "Gr\xC3\xBC\xC3\x9F" "e roh", "Gr\xFC\xDF" "e Latin-1", "", "   ", "\t Tab \t",
            "=?utf-8?q?a?=  =?utf-8?q?b?=", "Rechnung Nr. 4711 (Kopie)", "=?utf-8?Q?=E2=82=AC?=",
            "Sehr langer Betreff mit vielen W\xC3\xB6rtern der immer weiter geht und noch weiter und weiter bis "
            "er umbrochen werden muss weil er so lang ist",
        };
        // The subjects range from well-formed and malformed encoded words to raw 8-bit bytes,
        // empty or blank values and a text long enough to fold.
        return pick(subjects);
    }

    std::string address_list() {
        static const char* const addresses[] = {
            "a@example.org", "Anna Beispiel <anna@example.org>", "\"Beispiel, Anna\" <anna@example.org>",
            "=?utf-8?q?J=C3=B6rg?= <joerg@example.org>", "joerg@example.org (J\xC3\xB6rg)", "J\xC3\xB6rg <j@example.org>",
            "Team: a@example.org, B <b@example.org>;", "undisclosed-recipients:;", "Just A Name", "<>", "a@",
            "<@route.example:c@example.org>", "Name <unclosed@example.org", "a@b\xC3\xBC" "cher.de",
            "\"a b\"@example.org", " ,, a@example.org ,", "=?iso-8859-1?q?M=FCller?= <m@example.org>",
            "\"\" <empty-name@example.org>", "  <spaced@example.org>  ", "Groupless: ;", "a@example.org; b@example.org",
        };
        // Joining with ", " lets valid, broken and group entries share one field.
        return several(addresses, ", ");
    }

    std::string date() {
        static const char* const dates[] = {
            "Mon, 02 Dec 2024 10:00:00 +0100", "2 Dec 2024 10:00 -0000", "Tue, 03 Dec 2024 23:59:59 GMT",
            "Wed, 4 Dec 2024 08:00:00 EST", "Thu, 05 Dec 2024 08:00:00 PDT", "05 Dec 24 10:00:00 +0100",
            "Fri, 06 Dec 2024 10:00:00 +0100 (CET)", "yesterday", "", "Sat, 07 Dec 99999 10:00:00 +0000",
            "2024-12-02T10:00:00Z", "Sun, 08 dec 2024 10:00:00 UT", "Mon, 09 Dec 2024 23:59:60 +0000",
            "Mon, 31 Feb 2024 10:00:00 +0000", "Tue, 10 Dec 1969 10:00:00 -1200", "10 Dec 2024", "Z",
            "Wed, 11 Dec 2024 00:01+0000", "11 Dec 2024 10:30:15-0130", "Thu, 12 Dec 2024 10:30GMT (x)",
        };
        return pick(dates);
    }

    std::string ids() {
        static const char* const values[] = {
            "<a@example.org>", "a@example.org", "<a@example.org> <b@example.org>", "<a@example.org>,<b@example.org>",
            "<<a@example.org>>", "<a b@example.org>", "", "(comment) <c@example.org>", "<k\xC3\xB6ln@example.org>",
            "<x@y> garbage <z@w>", "<unclosed@example.org", "<>",
        };
        // Ids are joined with a single blank, so malformed and well-formed ids share one field.
        return several(values, " ");
    }

    std::string content_type() {
        static const char* const types[] = {
            "multipart/mixed; boundary=x", "Multipart/Mixed; boundary=\"y\"", "multipart/related; type=\"text/html\"",
            "multipart/alternative; boundary=z", "text/plain; charset=utf-8", "multipart", "multipart/ mixed",
            "  multipart/related  ", "multipart/mixed(comment)", ";;;", "text", "MULTIPART/RELATED",
        };
        return pick(types);
    }

    std::string field(const std::string& end) {
        // Each of the twelve choices is equally likely. Reply-To, Message-ID and In-Reply-To are
        // never folded, and only Subject varies the white space after the colon, including none at
        // all and a tab.
        switch (below(12)) {
            case 0: return name("Subject") + ":" + pick({" ", "", "  ", "\t"}) + folded(subject(), end) + end;
            case 1: return name("From") + ": " + folded(address_list(), end) + end;
            case 2: return name("To") + ": " + folded(address_list(), end) + end;
            case 3: return name("Cc") + ": " + folded(address_list(), end) + end;
            case 4: return name("Reply-To") + ": " + address_list() + end;
            case 5: return name("Date") + ":" + pick({" ", "  "}) + folded(date(), end) + end;
            case 6: return pick({"Message-ID", "Message-Id", "MESSAGE-ID"}) + std::string(": ") + ids() + end;
            case 7: return name("In-Reply-To") + ": " + ids() + end;
            case 8: return name("References") + ": " + folded(ids(), end) + end;
            case 9: return name("Content-Type") + ": " + folded(content_type(), end) + end;
            // Fields outside those read above, including one with an empty value.
            case 10: return pick({"X-Empty:", "MIME-Version: 1.0", "X-Mailer: Test 1.0", "Sender: s@example.org",
                                  "Bcc: hidden@example.org", "Resent-From: r@example.org"}) + end;
            default:
                // Received always carries a tab-led continuation line, so a block can hold a
                // folded field even when no value was folded.
                return "Received: from mx.example.org by imap.example.org" + end + "\tid abc; Mon, 02 Dec 2024 10:00:01 +0100" +
                       end;
        }
    }

    std::mt19937 random_;
};

TEST(SummaryDifferential, GeneratedHeaderBlocks) {
    // The fixed seed makes the same blocks come out on every run, so a failure can be found again
    // by the index in its origin text.
    HeaderBlockGenerator generator(20241202);
    std::size_t read_by_fields = 0;
    // With 4000 blocks, the threshold below is 3000 read field by field.
    constexpr std::size_t blocks = 4000;
    for (std::size_t i = 0; i < blocks; ++i) {
        // The origin names the block's index, the only way to find a failing block again in the
        // generated sequence.
        if (expect_same_summary(generator.next(), "generated block " + std::to_string(i))) ++read_by_fields;
    }
    // Most generated blocks are read field by field (those of Content- fields alone and those with
    // an address field that does not parse go to the parser), and each of them is compared.
    EXPECT_GT(read_by_fields, blocks * 3 / 4);
    std::cout << read_by_fields << " of " << blocks << " generated blocks read field by field\n";
}

}  // namespace
}  // namespace ombrelin::core
