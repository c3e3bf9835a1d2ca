// The flag fetch reads the common FETCH response itself; whatever it reads must come out as the
// general parser and flags_from_fetch / keywords_from_fetch make of the same bytes, and whatever
// else it must leave to them.
#include "../src/flag_fetch_line.hpp"

#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_parser.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ombrelin::proto {
namespace {

// True when the line was read without the general parser (and then read alike).
bool expect_read_alike(const std::string& response) {
    const auto line = read_flag_fetch_line(response);
    if (!line) return false;
    const auto parsed = imap::parse_response(response);
    EXPECT_TRUE(parsed) << response;
    if (!parsed) return true;
    const auto* fetch = std::get_if<imap::FetchData>(&*parsed);
    EXPECT_TRUE(fetch) << response;
    if (!fetch) return true;
    EXPECT_EQ(fetch->uid, line->uid) << response;
    EXPECT_EQ(fetch->flags.has_value(), line->has_flags) << response;
    EXPECT_EQ(flags_from_fetch(*fetch), line->flags) << response;
    EXPECT_EQ(keywords_from_fetch(*fetch), line->keywords) << response;
    return true;
}

TEST(FlagFetchLine, ReadsTheCommonResponseAndLeavesTheRest) {
    const struct {
        const char* response;
        bool read;
    } cases[] = {
        {"* 1 FETCH (UID 4711 FLAGS (\\Seen $Work))\r\n", true},
        {"* 2 FETCH (FLAGS () UID 7)\r\n", true},
        {"* 3 FETCH (UID 8 FLAGS (\\Seen \\Answered \\Flagged \\Draft \\Deleted \\Recent \\* \\SEEN Work $Label1))\n", true},
        {"* 4 FETCH (UID 9 FLAGS (\\Seen) FLAGS (a) UID 10)\r\n", true},
        {"* 0 FETCH (UID 4294967295 FLAGS (x))\r\n", true},
        {"* 5 FETCH (FLAGS (\\Seen))\r\n", false},                // no UID: not the flag fetch's
        {"* 6 FETCH (uid 11 flags (\\Seen))\r\n", false},         // lower case
        {"* 7 FETCH (UID 12 FLAGS (\\Seen) MODSEQ (5))\r\n", false},
        {"* 8 FETCH (UID 4294967296 FLAGS ())\r\n", false},       // beyond 32 bits
        {"* 9 FETCH (UID 13 FLAGS (\\))\r\n", false},
        {"* 10 FETCH (UID 14 FLAGS (a  b))\r\n", false},
        {"* 11 FETCH (UID 15 FLAGS (\\Seen)\r\n", false},
        {"* 12 FETCH (UID 16 FLAGS (\\Seen)) junk\r\n", false},
        {"* 13 FETCH (UID 17 FLAGS {5}\r\n(\\Seen))\r\n", false},
        {"* 14 EXPUNGE\r\n", false},
        {"a1 OK done\r\n", false},
        {"* 15 FETCH (UID 18 FLAGS (K\xC3\xB6ln))\r\n", false},  // 8-bit
    };
    for (const auto& c : cases) EXPECT_EQ(expect_read_alike(c.response), c.read) << c.response;
}

// Lines put together from the pieces of flag responses, well and badly formed.
TEST(FlagFetchLine, GeneratedResponsesAreReadAlike) {
    static const char* const pieces[] = {
        "UID 1", "UID 4294967295", "UID 99999999999", "UID ", "FLAGS ()", "FLAGS (\\Seen)", "FLAGS (\\Seen $Work)",
        "FLAGS (\\*)", "FLAGS (\\Recent \\Deleted)", "FLAGS (\\)", "FLAGS (a\"b)", "FLAGS (%)", "FLAGS (x] y)",
        "flags (\\Seen)", "MODSEQ (3)", "RFC822.SIZE 5", "FLAGS (\\Draft\tx)", "FLAGS (Junk NonJunk)",
    };
    std::mt19937 random(1202);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::size_t read = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string response = "* " + std::to_string(below(50)) + " FETCH (";
        for (std::size_t k = 0, count = below(4); k < count; ++k) {
            if (k > 0) response += below(10) == 0 ? "  " : " ";
            response += pieces[below(std::size(pieces))];
        }
        response += below(10) == 0 ? ")" : ")\r\n";
        if (expect_read_alike(response)) ++read;
    }
    EXPECT_GT(read, 200U);  // the common forms come up often enough to compare both readings
}

}  // namespace
}  // namespace ombrelin::proto
