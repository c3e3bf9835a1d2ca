// Pure parts of the IMAP client: sequence sets, LIST mapping, flags, dates, mailbox names,
// command pieces and the response parser.
#include <mail_proto/imap_command.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/imap_parser.hpp>
#include <mail_proto/utf7.hpp>

#include <gtest/gtest.h>

#include <clocale>

namespace ombrelin::proto {
namespace {

using namespace std::chrono_literals;
using imap::NameAttribute;
using Kind = NameAttribute::Kind;

TEST(UidSet, Table) {
    struct Case {
        std::vector<std::uint32_t> uids;
        std::string text;
    };
    // UIDs are sorted and deduplicated, adjacent ones become a:b, and runs are joined by commas:
    // 9, 3, 4, 5, 1, 4 gives 1, 3, 4, 5, 9 and then "1,3:5,9"; the largest 32-bit values form a
    // range without overflowing, and an empty list gives "".
    const Case cases[] = {{{}, ""},
                          {{7}, "7"},
                          {{4, 4, 4}, "4"},
                          {{5, 6}, "5:6"},
                          {{9, 3, 4, 5, 1, 4}, "1,3:5,9"},
                          {{1, 2, 3, 10, 11, 20}, "1:3,10:11,20"},
                          {{4294967295u, 4294967294u, 1}, "1,4294967294:4294967295"}};
    for (const auto& c : cases) EXPECT_EQ(uid_set(c.uids), c.text);
}

// Keeps the table short; the kind and the received spelling are stored side by side.
NameAttribute attribute(Kind kind, std::string text) { return {kind, std::move(text)}; }

TEST(MapListEntry, Table) {
    struct Case {
        imap::ListEntry entry;
        core::FolderListing listing;
    };
    // INBOX in any case becomes the inbox, whatever its attributes; the display name is the part
    // after the last delimiter, or the whole name when the delimiter is absent, empty or not in
    // the name, so a trailing delimiter gives ""; names are decoded for display only; attributes
    // match in any case, and \NONEXISTENT or \Noselect make a folder not selectable.
    const Case cases[] = {
        {{{attribute(Kind::Sent, "\\Sent")}, "/", "INBOX"}, {"INBOX", "Posteingang", true, core::FolderRole::inbox}},
        {{{}, "/", "inbox"}, {"inbox", "Posteingang", true, core::FolderRole::inbox}},
        {{{}, "/", "INBOX/Drafts"}, {"INBOX/Drafts", "Drafts", true, core::FolderRole::other}},
        {{{}, ".", "Work/Reports"}, {"Work/Reports", "Work/Reports", true, core::FolderRole::other}},
        {{{}, "/", "Archive/"}, {"Archive/", "", true, core::FolderRole::other}},
        {{{}, std::nullopt, "A/B"}, {"A/B", "A/B", true, core::FolderRole::other}},
        {{{}, "", "A/B"}, {"A/B", "A/B", true, core::FolderRole::other}},
        {{{}, "/", "&AMQ-rger"}, {"&AMQ-rger", "\xC3\x84rger", true, core::FolderRole::other}},
        {{{attribute(Kind::Extension, "\\HasNoChildren"), attribute(Kind::Sent, "\\SENT")}, "/", "Gesendet"},
         {"Gesendet", "Gesendet", true, core::FolderRole::sent}},
        {{{attribute(Kind::Junk, "\\Junk"), attribute(Kind::Trash, "\\Trash")}, "/", "X"},
         {"X", "X", true, core::FolderRole::junk}},
        {{{}, "/", "Sent"}, {"Sent", "Sent", true, core::FolderRole::other}},
        {{{attribute(Kind::Extension, "\\NONEXISTENT")}, "/", "Gone"}, {"Gone", "Gone", false, core::FolderRole::other}},
        {{{attribute(Kind::Noselect, "\\Noselect")}, "/", "Top"}, {"Top", "Top", false, core::FolderRole::other}},
    };
    for (const auto& c : cases) EXPECT_EQ(map_list_entry(c.entry), c.listing) << c.entry.name;
}

// Servers that mark no folder: roles from the usual names at the top of the personal namespace.
TEST(GiveRolesByName, Table) {
    using core::FolderRole;
    // Uses the path as both the path and the display name; selectable by default.
    const auto folder = [](std::string path, FolderRole role = FolderRole::other, bool selectable = true) {
        return core::FolderListing{path, path, selectable, role};
    };
    struct Case {
        const char* what;
        std::vector<core::FolderListing> listed;
        std::vector<FolderRole> roles;
    };
    // Names match in any case, also upper-case ones in modified UTF-7, at the top level or
    // directly under INBOX with "." or "/"; the first folder in list order takes a role, deeper
    // levels and non-selectable folders get none, and a role already given, such as inbox, is
    // kept.
    const Case cases[] = {
        {"English names, any case",
         {folder("INBOX", FolderRole::inbox), folder("sent"), folder("TRASH"), folder("Drafts"), folder("Archive"),
          folder("Junk"), folder("Notes")},
         {FolderRole::inbox, FolderRole::sent, FolderRole::trash, FolderRole::drafts, FolderRole::archive,
          FolderRole::junk, FolderRole::other}},
        {"German names in modified UTF-7",
         {folder("Gesendete Objekte"), folder("Gel&APY-schte Elemente"), folder("Entw&APw-rfe"), folder("Archiv"),
          folder("Spam")},
         {FolderRole::sent, FolderRole::trash, FolderRole::drafts, FolderRole::archive, FolderRole::junk}},
        {"upper-case umlauts are lower-cased too", {folder("ENTW&ANw-RFE"), folder("GEL&ANY-SCHTE ELEMENTE")},
         {FolderRole::drafts, FolderRole::trash}},
        {"under INBOX with either delimiter",
         {folder("INBOX.Sent Items"), folder("inbox/Deleted Messages"), folder("INBOX.Junk E-Mail"),
          folder("INBOX.Drafts")},
         {FolderRole::sent, FolderRole::trash, FolderRole::junk, FolderRole::drafts}},
        {"the first folder of a role wins",
         {folder("Sent Messages"), folder("Sent"), folder("INBOX.Sent"), folder("Bin"), folder("Trash"),
          folder("Junk-E-Mail"), folder("Spam")},
         {FolderRole::sent, FolderRole::other, FolderRole::other, FolderRole::trash, FolderRole::other,
          FolderRole::junk, FolderRole::other}},
        {"deeper levels, other names and non-selectable folders keep no role",
         {folder("Work/Sent"), folder("INBOX.Work.Trash"), folder("Sent mail"), folder("Trash", FolderRole::other, false),
          folder("Gesendet"), folder("Papierkorb")},
         {FolderRole::other, FolderRole::other, FolderRole::other, FolderRole::other, FolderRole::sent,
          FolderRole::trash}},
    };
    for (const Case& c : cases) {
        std::vector<core::FolderListing> folders = c.listed;
        // Changes the listings in place; only their roles are compared.
        give_roles_by_name(folders);
        std::vector<FolderRole> roles;
        for (const core::FolderListing& f : folders) roles.push_back(f.role);
        EXPECT_EQ(roles, c.roles) << c.what;
    }
}

TEST(AttributeNames, KnownOnesInFixedSpellingOthersAsSent) {
    std::vector<NameAttribute> attributes = {attribute(Kind::Marked, "\\Marked"), attribute(Kind::All, "\\ALL"),
                                             attribute(Kind::Extension, "\\HasChildren"),
                                             attribute(Kind::Noinferiors, "\\Noinferiors"),
                                             attribute(Kind::Flagged, "\\flagged")};
    // \Marked and \Noinferiors are left out, known kinds come out in fixed spelling whatever the
    // server sent, and extensions keep the spelling as received.
    EXPECT_EQ(attribute_names(attributes), (std::vector<std::string>{"\\All", "\\HasChildren", "\\Flagged"}));
}

TEST(FlagsFromFetch, Table) {
    struct Case {
        std::vector<std::string> flags;
        core::MessageFlags system;
        std::vector<std::string> keywords;
    };
    // System flags match only in this exact spelling: \SEEN and \flagged give nothing; other
    // backslash flags such as \Recent, \* and \Custom are dropped, and the rest become keywords in
    // order, duplicates kept.
    const Case cases[] = {
        {{"\\Seen", "\\Answered", "$Label1", "\\Recent"}, {true, false, true, false, false}, {"$Label1"}},
        {{"\\SEEN", "\\flagged"}, {}, {}},
        {{"\\Draft", "\\Deleted", "\\Flagged", "Work", "$Forwarded", "Work", "\\*", "\\Custom"},
         {false, true, false, true, true},
         {"Work", "$Forwarded", "Work"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        imap::FetchData fetch;
        fetch.flags = c.flags;
        EXPECT_EQ(flags_from_fetch(fetch), c.system);
        EXPECT_EQ(keywords_from_fetch(fetch), c.keywords);
    }
    // Updates need a UID and a FLAGS item; an empty FLAGS item is a message without flags.
    std::vector<imap::FetchData> fetches(4);
    fetches[0].flags = std::vector<std::string>{"\\Seen"};
    fetches[1].uid = 8;
    fetches[1].flags = std::vector<std::string>{"$X"};
    fetches[2].uid = 9;
    fetches[3].uid = 10;
    fetches[3].flags.emplace();
    std::vector<FlagUpdate> updates;
    collect_flag_updates(fetches, updates);
    // The entry without a UID and the one without FLAGS give no update; an empty FLAGS item gives
    // an update with no flags and no keywords.
    EXPECT_EQ(updates, (std::vector<FlagUpdate>{{8, {}, {"$X"}}, {10, {}, {}}}));
}

TEST(SearchDate, UtcDayWithEnglishMonthsWhateverTheLocale) {
    // A German locale, when the machine has one, must not change the month names.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        std::chrono::sys_seconds since;
        const char* text;
    };
    // Times are UTC and only the day is kept, so 23:30 on 3 March is still 03-Mar-2024; days are
    // two digits, as in 09-Oct-2024.
    const Case cases[] = {
        {std::chrono::sys_days(std::chrono::year(2025) / 1 / 1) + 30min, "01-Jan-2025"},
        {std::chrono::sys_days(std::chrono::year(2024) / 3 / 3) + 23h + 30min, "03-Mar-2024"},
        {std::chrono::sys_days(std::chrono::year(2023) / 12 / 31) + 23h + 59min + 59s, "31-Dec-2023"},
        {std::chrono::sys_days(std::chrono::year(2024) / 5 / 17), "17-May-2024"},
        {std::chrono::sys_days(std::chrono::year(2024) / 10 / 9), "09-Oct-2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(imap_search_date(c.since), c.text);
    // Resets the locale so that later tests in the same process run under "C".
    std::setlocale(LC_ALL, "C");
}

TEST(Utf7Decode, Table) {
    struct Case {
        std::string name;
        std::string text;
    };
    // "&-" stands for "&"; a run that fails to decode is kept verbatim, and decoding goes on after
    // it.
    const Case cases[] = {
        {"INBOX", "INBOX"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                    // non-ASCII outside runs is kept
        {"&-", "&"},
        {"A&-&-B", "A&&B"},
        {"&AMQ-rger", "\xC3\x84rger"},
        {"&APYA5AD8-", "\xC3\xB6\xC3\xA4\xC3\xBC"},        // öäü
        {"&2D3eAA-", "\xF0\x9F\x98\x80"},                  // a surrogate pair: U+1F600
        {"Tom & Jerry", "Tom & Jerry"},                    // no "-" after the "&": kept
        {"&AMQ/rger-", "&AMQ/rger-"},                      // standard Base64 "/" is not allowed
        {"&A-x", "x"},                                     // one character: no byte, nothing left
        {"&2D0-", "&2D0-"},                                // an unpaired high surrogate
        {"&3gA-", "&3gA-"},                                // a lone low surrogate
        {"&AMQ=-&APY-", "&AMQ=-\xC3\xB6"},                 // a bad run does not stop the next one
        {"&AEEAQgBD-", "ABC"},                             // ASCII inside a run is accepted
    };
    for (const auto& c : cases) EXPECT_EQ(utf7_decode(c.name), c.text) << c.name;
}

TEST(CommandPieces, StringsGoQuotedUnlessQuotingCannotCarryThem) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        // A string quotes as long as every byte is printable ASCII, DEL and braces included; any
        // other byte, CR, LF or NUL turns it into a literal that ends the current piece with {n}
        // and CRLF.
        Pieces pieces;  // of "LOGIN " text " x", in the order they go out
    };
    const Case cases[] = {
        {"alice", {"LOGIN \"alice\" x\r\n"}},
        {"a\"b\\c", {"LOGIN \"a\\\"b\\\\c\" x\r\n"}},
        {"", {"LOGIN \"\" x\r\n"}},
        {"~\x7f{1}", {"LOGIN \"~\x7f{1}\" x\r\n"}},
        {"P\xC3\xA4ss", {"LOGIN {5}\r\n", "P\xC3\xA4ss x\r\n"}},
        {"\xFF", {"LOGIN {1}\r\n", "\xFF x\r\n"}},
        {"a\nb", {"LOGIN {3}\r\n", "a\nb x\r\n"}},
        {"a\rb", {"LOGIN {3}\r\n", "a\rb x\r\n"}},
        {std::string("a\0b", 3), {"LOGIN {3}\r\n", std::string("a\0b x\r\n", 7)}},
    };
    for (const auto& c : cases) {
        imap::Command command("LOGIN ");
        command.astring(c.text).text(" x");
        // Each literal starts a new piece, so there is one piece more than there are literals.
        EXPECT_EQ(command.literal_count(), c.pieces.size() - 1) << c.text;
        EXPECT_EQ(std::move(command).finish(), c.pieces) << c.text;
    }
    imap::Command two("LOGIN ");
    // Two literal astrings and an explicit empty literal give three announcements; the last piece
    // is only the final CRLF after the {0}.
    two.astring("\xC3\xBC").text(" ").astring("\xC3\xB6").text(" ").literal("");
    EXPECT_EQ(std::move(two).finish(), (Pieces{"LOGIN {2}\r\n", "\xC3\xBC {2}\r\n", "\xC3\xB6 {0}\r\n", "\r\n"}));
}

TEST(CommandPieces, FlagValidation) {
    for (const char* flag : {"\\Seen", "$Forwarded", "Work", "\\Deleted", "a.b-c"}) {
        EXPECT_TRUE(imap::validate_flag(flag)) << flag;
    }
    struct Refused {
        const char* flag;
        const char* shown;
    };
    // The error shows the offending character, with bytes outside printable ASCII as \xHH; an
    // empty flag reports a space.
    const Refused refused[] = {{"two words", " "}, {"a(b", "("}, {"x)", ")"}, {"{5}", "{"}, {"50%", "%"},
                               {"\\*", "*"}, {"q\"", "\""}, {"a\\b", "\\"}, {"]", "]"}, {"\xC3\xA4", "\\xC3"},
                               {"tab\t", "\\x09"}, {"", " "}, {"\\", "\\"}};
    for (const auto& r : refused) {
        auto result = imap::validate_flag(r.flag);
        ASSERT_FALSE(result) << r.flag;
        EXPECT_EQ(fmt_imap_error(result.error()), std::string("validate: invalid character in input: '") + r.shown + "'");
    }
    for (const char* list : {"()", "(\\Seen)", "(\\Seen \\Flagged \\Answered)"}) {
        EXPECT_TRUE(imap::validate_flag_list(list)) << list;
    }
    // A flag list needs parentheses, single spaces between flags, no trailing space and nothing
    // outside them; an empty string is refused.
    for (const char* list : {"\\Seen", "(\\Seen", "(\\Seen  \\Flagged)", "(\\Seen )", "(a) INBOX (b)", ""}) {
        EXPECT_FALSE(imap::validate_flag_list(list)) << list;
    }
}

TEST(ResponseParser, StatusResponsesAndCodes) {
    // A tagged reply keeps its tag, status, the code name in brackets and the trailing text.
    auto tagged = imap::parse_response("a7 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    ASSERT_TRUE(tagged);
    auto& status = std::get<imap::StatusResponse>(*tagged);
    EXPECT_EQ(status.tag, "a7");
    EXPECT_EQ(status.status, imap::Status::No);
    EXPECT_EQ(status.code->name, "AUTHENTICATIONFAILED");
    EXPECT_EQ(status.text, "Authentication failed.");

    auto closed = imap::parse_response("* OK [CLOSED] Previous mailbox closed.\r\n");
    EXPECT_EQ(std::get<imap::StatusResponse>(*closed).code->name, "CLOSED");
    auto nomodseq = imap::parse_response("* OK [NOMODSEQ] Sorry\r\n");
    EXPECT_EQ(std::get<imap::StatusResponse>(*nomodseq).code->name, "NOMODSEQ");
    // A code's number reaches the full 64-bit range.
    auto modseq = imap::parse_response("* OK [HIGHESTMODSEQ 18446744073709551615] Highest\r\n");
    EXPECT_EQ(std::get<imap::StatusResponse>(*modseq).code->number, 18446744073709551615ull);
    auto bare = imap::parse_response("a1 OK\r\n");
    // With nothing after the status, the text is nullopt rather than "".
    EXPECT_EQ(std::get<imap::StatusResponse>(*bare).text, std::nullopt);
    auto continuation = imap::parse_response("+\r\n");
    EXPECT_EQ(std::get<imap::Continuation>(*continuation).text, "");
    auto search = imap::parse_response("* SEARCH 2 84 882 (MODSEQ 917162500)\r\n");
    // The MODSEQ part of a SEARCH reply is split off from the numbers.
    EXPECT_EQ(std::get<imap::SearchData>(*search).numbers, (std::vector<std::uint32_t>{2, 84, 882}));
    EXPECT_EQ(std::get<imap::SearchData>(*search).modseq, 917162500u);
    auto unknown = imap::parse_response("* ENABLED CONDSTORE\r\n");
    // Untagged responses the parser has no type for keep their keyword.
    EXPECT_EQ(std::get<imap::Unknown>(*unknown).keyword, "ENABLED");
}

TEST(ResponseParser, RefusesBrokenResponses) {
    // Among these: a UID that overflows 32 bits, a literal shorter than its {10}, a code whose
    // number is not numeric, an unknown status word, an unterminated quoted string, and input that
    // stops midway.
    for (const char* input : {"", "\r\n", "* 1 FETCH (UID\r\n", "* 1 FETCH (UID 4294967296)\r\n",
                              "* LIST (\\Noselect) \"/\" {10}\r\nabc\r\n", "* OK [UIDVALIDITY x] y\r\n",
                              "a1 MAYBE done\r\n", "* 3 FETCH (BODY[] \"unterminated\r\n", "* FLAGS (\\Seen\r\n",
                              "* 3 FETCH (UID 13 BODY[] NIL X [PERM"}) {
        EXPECT_FALSE(imap::parse_response(input)) << input;
    }
}

}  // namespace
}  // namespace ombrelin::proto
