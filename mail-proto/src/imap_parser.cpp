/*
 * Parses one IMAP server response, which the reader has already cut out whole with any literals
 * inline, into the Response variant. A private recursive-descent Parser walks the text with a
 * single cursor, and each grammar rule consumes bytes as it matches. On a mismatch it records the
 * first error; from then on expect, crlf and the loops stop advancing, so the failure ripples out
 * without exceptions. parse_response builds a new parser for each call and returns either the
 * response or the first error text with the byte offset where parsing stopped.
 */
#include <mail_proto/imap_parser.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace ombrelin::proto::imap {
namespace {

// Bytes below 0x20 and DEL are controls. The cast to unsigned char keeps 8-bit bytes, which are
// negative where char is signed, from counting as controls.
bool is_ctl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
bool is_8bit(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// ATOM-CHAR: any CHAR except atom-specials ( ) { SP CTL % * " \ ]
bool is_atom_char(char c) {
    // 8-bit bytes are never atom characters, so a mailbox name holding raw UTF-8 must arrive
    // quoted or as a literal.
    if (is_ctl(c) || is_8bit(c)) return false;
    switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']': return false;
    default: return true;
    }
}

// ASTRING-CHAR = ATOM-CHAR / resp-specials ("]")
bool is_astring_char(char c) { return is_atom_char(c) || c == ']'; }

// Compares keywords with ASCII case folding only. Strings of different lengths are never equal,
// and non-ASCII bytes must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

// Returns an ASCII upper-cased copy, so keywords can be tested with plain == against upper-case
// constants.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return result;
}

// A parser is good for one response: position_ and error_ are never reset, so each parse needs a
// fresh object.
class Parser {
public:
    explicit Parser(std::string_view input) : input_(input) {}

    // The byte offset is added only to the first error. For "a1 OK" without CRLF, the result is
    // "end of line expected at byte 5".
    std::expected<Response, std::string> response() {
        Response result = response_any();
        if (!error_.empty()) return std::unexpected(error_ + " at byte " + std::to_string(position_));
        return result;
    }

private:
    // response = continue-req / response-data / response-done
    Response response_any() {
        // Dispatch is on the first byte alone: '+' is a continuation, '*' is untagged data, and
        // anything else is read as a tag.
        if (peek() == '+') return continue_req();
        if (peek() == '*') return response_data();
        return response_tagged();
    }

    // continue-req = "+" SP (resp-text / base64) CRLF   (servers also send a bare "+")
    Response continue_req() {
        expect('+');
        // The space after '+' is optional, so a bare "+\r\n" gives a continuation with empty text.
        if (peek() == ' ') ++position_;
        Continuation continuation{std::string(rest_of_line())};
        crlf();
        return continuation;
    }

    // response-data = "*" SP (resp-cond-state / resp-cond-bye / mailbox-data / message-data /
    //                 capability-data) CRLF
    Response response_data() {
        expect('*');
        sp();
        if (failed()) return Unknown{};
        // A digit right after "* " marks numbered data such as "* 3 EXISTS" or "* 12 FETCH (...)".
        if (is_digit(peek())) return message_data();
        auto keyword = atom();
        if (failed()) return Unknown{};
        auto name = upper(keyword);
        if (name == "OK" || name == "NO" || name == "BAD" || name == "PREAUTH" || name == "BYE") {
            // An untagged status response is built with an empty tag.
            return resp_cond(std::string(), name);
        }
        if (name == "CAPABILITY") return capability_data();
        if (name == "LIST" || name == "LSUB") return mailbox_list();
        if (name == "FLAGS") return flags_data();
        if (name == "SEARCH") return search_data();
        // Unknown data: the reader already delimited the whole response, literals included.
        return Unknown{name};
    }

    // response-tagged = tag SP resp-cond-state CRLF
    Response response_tagged() {
        auto tag_text = tag();
        sp();
        auto keyword = atom();
        if (failed()) return Unknown{};
        auto name = upper(keyword);
        // After a tag, only the five condition keywords are accepted, so "a1 FOO" fails with
        // "unknown completion status".
        if (name != "OK" && name != "NO" && name != "BAD" && name != "PREAUTH" && name != "BYE") {
            fail("unknown completion status");
            return Unknown{};
        }
        return resp_cond(std::string(tag_text), name);
    }

    // tag = 1*<any ASTRING-CHAR except "+">
    std::string_view tag() {
        // The tag ends at the first byte that is not an astring character, or at '+'. An empty tag
        // fails.
        auto start = position_;
        while (position_ < input_.size() && is_astring_char(input_[position_]) && input_[position_] != '+') ++position_;
        if (position_ == start) fail("tag expected");
        return input_.substr(start, position_ - start);
    }

    // resp-cond-state / resp-cond-bye / resp-cond-auth, after their keyword
    StatusResponse resp_cond(std::string tag_text, const std::string& name) {
        StatusResponse result;
        result.tag = std::move(tag_text);
        // Any name other than the first four maps to Bye; both callers pass only the five
        // condition keywords.
        result.status = name == "OK" ? Status::Ok : name == "NO" ? Status::No : name == "BAD" ? Status::Bad
                      : name == "PREAUTH" ? Status::Preauth : Status::Bye;
        resp_text(result);
        crlf();
        return result;
    }

    // resp-text = ["[" resp-text-code "]" SP] text   (text may be missing in practice)
    void resp_text(StatusResponse& result) {
        // Without a space after the keyword there is no text, so "* OK\r\n" leaves both code and
        // text unset.
        if (peek() != ' ') return;
        ++position_;
        if (peek() == '[') {
            ++position_;
            result.code = resp_text_code();
            expect(']');
            // The space after ']' is optional, so "[READ-WRITE]" directly followed by CRLF is
            // accepted.
            if (peek() == ' ') ++position_;
        }
        if (failed()) return;
        auto text_part = rest_of_line();
        // Text is set when it is non-empty or when a code was present, so a bare "[READ-WRITE]"
        // yields an empty but present text.
        if (!text_part.empty() || result.code) result.text = std::string(text_part);
    }

    // resp-text-code = "ALERT" / "PARSE" / "PERMANENTFLAGS" SP "(" [flag-perm *(SP flag-perm)] ")" /
    //   "UIDNEXT" SP nz-number / "UIDVALIDITY" SP nz-number / "UNSEEN" SP nz-number /
    //   "HIGHESTMODSEQ" SP mod-sequence-value / "NOMODSEQ" / "CLOSED" / capability-data /
    //   atom [SP 1*<any TEXT-CHAR except "]">]
    ResponseCode resp_text_code() {
        // code.text keeps the raw code from its name up to the closing bracket. "[UIDVALIDITY
        // 3857529045]" gives name UIDVALIDITY, number 3857529045 and text "UIDVALIDITY
        // 3857529045".
        ResponseCode code;
        auto start = position_;
        code.name = upper(atom());
        if (failed()) return code;
        if (code.name == "PERMANENTFLAGS") {
            sp();
            code.list = flag_list();
        } else if (code.name == "UIDNEXT" || code.name == "UIDVALIDITY" || code.name == "UNSEEN") {
            sp();
            code.number = number();
        } else if (code.name == "HIGHESTMODSEQ") {
            sp();
            code.number = mod_sequence_value();
        } else if (code.name == "CAPABILITY") {
            // A CAPABILITY code lists its capabilities as atoms until the closing bracket.
            while (peek() == ' ') {
                ++position_;
                code.list.emplace_back(atom());
            }
        } else if (peek() == ' ') {
            // An unknown code's argument is skipped up to ']' or the line end, and survives only
            // in code.text.
            while (position_ < input_.size() && input_[position_] != ']' && input_[position_] != '\r' &&
                   input_[position_] != '\n') {
                ++position_;
            }
        }
        code.text = std::string(input_.substr(start, position_ - start));
        return code;
    }

    // capability-data = "CAPABILITY" *(SP capability)
    Response capability_data() {
        Capabilities result;
        while (peek() == ' ') {
            ++position_;
            // This lets a server's trailing space before CRLF end the list instead of failing on
            // an empty atom.
            if (peek() == '\r') break;  // a trailing blank
            result.atoms.emplace_back(atom());
        }
        crlf();
        return result;
    }

    // mailbox-list = "(" [mbx-list-flags] ")" SP (DQUOTE QUOTED-CHAR DQUOTE / nil) SP mailbox
    //                [SP mbox-list-extended]
    Response mailbox_list() {
        // Reached after the LIST or LSUB keyword. "()" yields no attributes, and flags after the
        // first are separated by a space.
        ListEntry entry;
        sp();
        expect('(');
        while (!failed() && peek() != ')') {
            if (!entry.attributes.empty()) sp();
            entry.attributes.push_back(mbx_list_flag());
        }
        expect(')');
        sp();
        // The delimiter is either a quoted character or NIL; NIL leaves entry.delimiter unset,
        // which display_name treats as a flat name.
        if (peek() == '"') {
            entry.delimiter = quoted();
        } else {
            nil();
        }
        sp();
        // The name is kept as sent, whether atom, quoted string or literal, still in modified
        // UTF-7.
        entry.name = mailbox();
        // Anything after the name is LIST-EXTENDED data, which is consumed and ignored.
        if (peek() == ' ') {
            ++position_;
            skip_value();  // LIST-EXTENDED data such as ("CHILDINFO" ("SUBSCRIBED"))
        }
        crlf();
        return entry;
    }

    // mbx-list-flag = "\" atom (the known ones by name, any case)
    NameAttribute mbx_list_flag() {
        // attribute.text keeps the backslash and the server's case. A flag outside the table, such
        // as \HasNoChildren, leaves kind untouched.
        NameAttribute attribute;
        auto start = position_;
        expect('\\');
        atom();
        attribute.text = std::string(input_.substr(start, position_ - start));
        static constexpr std::array<std::pair<std::string_view, NameAttribute::Kind>, 11> known = {{
            {"\\Noinferiors", NameAttribute::Kind::Noinferiors}, {"\\Noselect", NameAttribute::Kind::Noselect},
            {"\\Marked", NameAttribute::Kind::Marked}, {"\\Unmarked", NameAttribute::Kind::Unmarked},
            {"\\All", NameAttribute::Kind::All}, {"\\Archive", NameAttribute::Kind::Archive},
            {"\\Drafts", NameAttribute::Kind::Drafts}, {"\\Flagged", NameAttribute::Kind::Flagged},
            {"\\Junk", NameAttribute::Kind::Junk}, {"\\Sent", NameAttribute::Kind::Sent},
            {"\\Trash", NameAttribute::Kind::Trash},
        }};
        for (const auto& [text, kind] : known) {
            // Matching ignores case, so "\NOSELECT" also becomes Noselect.
            if (equals_ignoring_case(attribute.text, text)) attribute.kind = kind;
        }
        return attribute;
    }

    // mailbox = "INBOX" / astring
    std::string mailbox() { return astring(); }

    // "FLAGS" SP flag-list
    Response flags_data() {
        sp();
        FlagsData result{flag_list()};
        crlf();
        return result;
    }

    // "SEARCH" *(SP nz-number) [SP search-sort-mod-seq]
    Response search_data() {
        // Reads numbers and an optional MODSEQ group, so "* SEARCH 2 5 (MODSEQ 917162500)" gives
        // numbers 2 and 5 with modseq 917162500.
        SearchData result;
        while (peek() == ' ') {
            ++position_;
            if (peek() == '(') {
                ++position_;
                auto keyword = atom();
                if (!equals_ignoring_case(keyword, "MODSEQ")) fail("MODSEQ expected");
                sp();
                result.modseq = mod_sequence_value();
                expect(')');
            } else if (peek() == '\r') {
                break;  // a trailing blank
            } else {
                result.numbers.push_back(number());
            }
            // Stops at the first error, so a malformed number does not loop.
            if (failed()) break;
        }
        crlf();
        return result;
    }

    // message-data = nz-number SP ("EXPUNGE" / ("FETCH" SP msg-att)); and the mailbox-data
    // forms number SP "EXISTS" / number SP "RECENT"
    Response message_data() {
        // "* 12 FETCH (UID 40 FLAGS (\Seen))" gives sequence 12, uid 40 and flags ["\Seen"];
        // EXISTS, RECENT and EXPUNGE carry only the number.
        auto value = number();
        sp();
        auto keyword = atom();
        if (failed()) return Unknown{};
        if (equals_ignoring_case(keyword, "FETCH")) {
            sp();
            FetchData fetch;
            fetch.sequence = value;
            msg_att(fetch);
            crlf();
            return fetch;
        }
        if (equals_ignoring_case(keyword, "EXISTS")) {
            crlf();
            return Exists{value};
        }
        if (equals_ignoring_case(keyword, "RECENT")) {
            crlf();
            return Recent{value};
        }
        if (equals_ignoring_case(keyword, "EXPUNGE")) {
            crlf();
            return Expunge{value};
        }
        // Other keywords after a number become Unknown, with the keyword upper-cased.
        return Unknown{upper(keyword)};
    }

    // msg-att = "(" (msg-att-dynamic / msg-att-static) *(SP (msg-att-dynamic / msg-att-static)) ")"
    void msg_att(FetchData& fetch) {
        expect('(');
        bool first = true;
        while (!failed() && peek() != ')') {
            if (!first) sp();
            first = false;
            // The item is read only when the separating space was found.
            if (!failed()) msg_att_item(fetch);
        }
        expect(')');
    }

    // msg-att-dynamic = "FLAGS" SP "(" [flag-fetch *(SP flag-fetch)] ")" / "MODSEQ" SP "(" n ")"
    // msg-att-static = "INTERNALDATE" SP date-time / "RFC822" [".HEADER" / ".TEXT"] SP nstring /
    //   "RFC822.SIZE" SP number / "BODY" section ["<" number ">"] SP nstring / "UID" SP uniqueid /
    //   ENVELOPE, BODYSTRUCTURE and others, which are skipped
    void msg_att_item(FetchData& fetch) {
        // Names are compared whole. A section such as BODY[HEADER.FIELDS (A B)], and any partial
        // fetch, matches none of the branches and is skipped.
        auto name = fetch_att_name();
        if (failed()) return;
        if (equals_ignoring_case(name, "UID")) {
            sp();
            fetch.uid = number();
        } else if (equals_ignoring_case(name, "FLAGS")) {
            sp();
            // FLAGS appends to the existing list, so a second FLAGS item in the same response adds
            // to the first.
            if (!fetch.flags) fetch.flags.emplace();
            flag_list(*fetch.flags);
        } else if (equals_ignoring_case(name, "RFC822.SIZE")) {
            sp();
            fetch.size = number();
        } else if (equals_ignoring_case(name, "INTERNALDATE")) {
            sp();
            fetch.internal_date = date_time();
        } else if (equals_ignoring_case(name, "MODSEQ")) {
            sp();
            expect('(');
            fetch.modseq = mod_sequence_value();
            expect(')');
        } else if (equals_ignoring_case(name, "BODY[HEADER]") || equals_ignoring_case(name, "RFC822.HEADER")) {
            sp();
            fetch.header = nstring();
        } else if (equals_ignoring_case(name, "BODY[]") || equals_ignoring_case(name, "RFC822")) {
            sp();
            fetch.body = nstring();
        } else {
            // ENVELOPE, BODYSTRUCTURE and any other attribute are consumed as one value of any
            // shape.
            sp();
            skip_value();
        }
    }

    // A fetch attribute name with its section and partial, e.g. BODY[HEADER.FIELDS (A B)]<0>.
    std::string_view fetch_att_name() {
        // Collects the atom up to '[', then the bracketed section counted by depth, then an
        // optional "<...>" partial. "BODY[HEADER.FIELDS (A B)]<0>" is read as one name, spaces and
        // parentheses included.
        auto start = position_;
        while (position_ < input_.size() && is_atom_char(input_[position_]) && input_[position_] != '[') ++position_;
        if (peek() == '[') {
            int depth = 0;
            while (position_ < input_.size()) {
                char c = input_[position_++];
                if (c == '[') ++depth;
                if (c == ']' && --depth == 0) break;
                if (c == '\r' || c == '\n') {
                    fail("unterminated section");
                    break;
                }
            }
            if (peek() == '<') {
                while (position_ < input_.size() && input_[position_] != '>') ++position_;
                expect('>');
            }
        }
        if (position_ == start) fail("fetch attribute expected");
        auto name = input_.substr(start, position_ - start);
        // A partial fetch "<0>" is not the whole section.
        if (name.find('<') != std::string_view::npos) return "BODY[partial]";
        return name;
    }

    // flag-list = "(" [flag *(SP flag)] ")"; flag = "\" atom / atom; flag-perm adds "\*"
    std::vector<std::string> flag_list() {
        std::vector<std::string> flags;
        flag_list(flags);
        return flags;
    }

    // Appends the flags of a flag list.
    void flag_list(std::vector<std::string>& flags) {
        // Reserving only when capacity is zero leaves lists that already hold flags as they are.
        if (flags.capacity() == 0) flags.reserve(4);  // a message's flags, mostly, in one allocation
        expect('(');
        bool first = true;
        while (!failed() && peek() != ')') {
            if (!first) sp();
            first = false;
            flags.emplace_back(flag());
        }
        expect(')');
    }

    std::string_view flag() {
        auto start = position_;
        // "\*" needs its own path because '*' is not an atom character; "\Seen" takes the
        // backslash here and then "Seen" as an atom.
        if (peek() == '\\') {
            ++position_;
            if (peek() == '*') {
                ++position_;
                return input_.substr(start, 2);
            }
        }
        atom();
        return input_.substr(start, position_ - start);
    }

    // date-time = DQUOTE date-day-fixed "-" date-month "-" date-year SP time SP zone DQUOTE
    std::optional<core::OffsetDateTime> date_time() {
        // The date-time must be a quoted string; a malformed date inside valid quotes gives
        // nullopt without an error.
        auto text = quoted();
        if (failed()) return std::nullopt;
        return parse_date_time(text);
    }

    // Works on fixed offsets: day 0–1, month 3–5, year 7–10, hour 12–13, minute 15–16, second
    // 18–19, sign 21, zone 22–25. Any other length gives nullopt.
    static std::optional<core::OffsetDateTime> parse_date_time(std::string_view text) {
        // " 7-Jul-1996 02:44:25 -0700" or "17-Jul-1996 02:44:25 -0700"
        if (text.size() != 26) return std::nullopt;
        auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
            int value = 0;
            for (std::size_t i = at; i < at + count; ++i) {
                // A space is allowed only at index 0, for the padded day, so " 7" reads as 7.
                if (text[i] == ' ' && i == 0) continue;
                if (!is_digit(text[i])) return std::nullopt;
                value = value * 10 + (text[i] - '0');
            }
            return value;
        };
        static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        auto month_text = text.substr(3, 3);
        auto month = std::find_if(months.begin(), months.end(),
                                  [&](std::string_view m) { return equals_ignoring_case(m, month_text); });
        auto day = digits(0, 2), year = digits(7, 4), hour = digits(12, 2), minute = digits(15, 2),
             second = digits(18, 2), zone_hours = digits(22, 2), zone_minutes = digits(24, 2);
        if (month == months.end() || !day || !year || !hour || !minute || !second || !zone_hours ||
            !zone_minutes || text[2] != '-' || text[6] != '-' || (text[21] != '+' && text[21] != '-')) {
            return std::nullopt;
        }
        std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
        // date.ok() rejects days such as 31 Feb, and a second of 60 is allowed for a leap second.
        if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
        std::chrono::minutes offset(*zone_hours * 60 + *zone_minutes);
        if (text[21] == '-') offset = -offset;
        auto local = std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                     std::chrono::seconds(*second);
        // Subtracting the offset yields UTC. "02:44:25 -0700" gives an offset of -420 minutes, so
        // 09:44:25 UTC is stored along with -420.
        return core::OffsetDateTime{std::chrono::sys_seconds(local - offset), static_cast<std::int32_t>(offset.count())};
    }

    // Skips one value of any shape: nil, number, atom, string, or a parenthesised list of values.
    void skip_value() {
        // Lists recurse with one space between elements. Unbalanced parentheses end in an error
        // from expect.
        if (peek() == '(') {
            ++position_;
            bool first = true;
            while (!failed() && peek() != ')') {
                if (!first) sp();
                first = false;
                skip_value();
            }
            expect(')');
        } else if (peek() == '"' || peek() == '{' || peek() == '~') {
            string();
        } else {
            auto start = position_;
            // Bare values allow the backslash of flags and bracketed sections such as
            // BODY[HEADER], which may contain spaces.
            while (position_ < input_.size() && (is_astring_char(input_[position_]) || input_[position_] == '\\' ||
                                                 input_[position_] == '[' )) {
                if (input_[position_] == '[') {
                    while (position_ < input_.size() && input_[position_] != ']') ++position_;
                    if (position_ == input_.size()) break;  // an unclosed section runs to the end
                }
                ++position_;
            }
            if (position_ == start) fail("value expected");
        }
    }

    // astring = 1*ASTRING-CHAR / string
    std::string astring() {
        // Quoted strings and literals go to string(); otherwise astring characters are taken, and
        // ']' is allowed, unlike in an atom.
        if (peek() == '"' || peek() == '{' || peek() == '~') return string();
        auto start = position_;
        while (position_ < input_.size() && is_astring_char(input_[position_])) ++position_;
        if (position_ == start) fail("astring expected");
        return std::string(input_.substr(start, position_ - start));
    }

    // nstring = string / nil
    std::optional<std::string> nstring() {
        // Any value starting with N or n is taken as NIL; "NIL" itself is then required, or the
        // parse fails.
        if (peek() == 'N' || peek() == 'n') {
            nil();
            return std::nullopt;
        }
        return string();
    }

    // string = quoted / literal (literal8 "~{n}" of BINARY read alike)
    std::string string() {
        if (peek() == '"') return quoted();
        return literal();
    }

    // quoted = DQUOTE *QUOTED-CHAR DQUOTE; QUOTED-CHAR = <any TEXT-CHAR except quoted-specials> /
    //          "\" quoted-specials (8-bit bytes are accepted as servers send them)
    std::string quoted() {
        expect('"');
        std::string result;
        while (!failed()) {
            if (position_ >= input_.size()) {
                fail("unterminated quoted string");
                break;
            }
            char c = input_[position_++];
            if (c == '"') break;
            if (c == '\r' || c == '\n') {
                fail("line break in quoted string");
                break;
            }
            if (c == '\\') {
                if (position_ >= input_.size() || (input_[position_] != '\\' && input_[position_] != '"')) {
                    fail("bad escape in quoted string");
                    break;
                }
                c = input_[position_++];
            }
            result += c;
        }
        return result;
    }

    // literal = "{" number "}" CRLF *CHAR8
    std::string literal() {
        // '~' marks a literal8 and '+' the non-synchronising form; both are read like a plain
        // literal. "{5}\r\nhello" gives "hello".
        if (peek() == '~') ++position_;
        expect('{');
        auto length = number64();
        if (peek() == '+') ++position_;
        expect('}');
        crlf();
        if (failed()) return {};
        // Checking against the bytes left keeps the slice inside the input, whatever length the
        // server announces.
        if (length > input_.size() - position_) {
            fail("literal longer than the response");
            return {};
        }
        auto bytes = input_.substr(position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return std::string(bytes);
    }

    // atom = 1*ATOM-CHAR
    std::string_view atom() {
        // Returns a view into the input; an empty atom fails with the cursor left where it was.
        auto start = position_;
        while (position_ < input_.size() && is_atom_char(input_[position_])) ++position_;
        if (position_ == start) fail("atom expected");
        return input_.substr(start, position_ - start);
    }

    void nil() {
        // NIL is matched in any case.
        if (position_ + 3 <= input_.size() && equals_ignoring_case(input_.substr(position_, 3), "NIL")) {
            position_ += 3;
        } else {
            fail("NIL expected");
        }
    }

    // number = 1*DIGIT (unsigned 32-bit)
    std::uint32_t number() {
        auto value = number64();
        // Parsed as 64-bit, then range-checked. The cast still truncates, but the error makes
        // response() return unexpected.
        if (value > 0xffffffffULL) fail("number too large");
        return static_cast<std::uint32_t>(value);
    }

    // mod-sequence-value = 1*DIGIT (unsigned 63-bit)
    std::uint64_t mod_sequence_value() { return number64(); }

    std::uint64_t number64() {
        auto start = position_;
        std::uint64_t value = 0;
        while (position_ < input_.size() && is_digit(input_[position_])) {
            auto digit = static_cast<std::uint64_t>(input_[position_] - '0');
            // This tests value * 10 + digit <= 2^64 - 1 without overflowing. For value
            // 1844674407370955161, digit 5 passes and reaches the maximum, while digit 6 fails.
            if (value > (~0ULL - digit) / 10) {
                fail("number too large");
                return 0;
            }
            value = value * 10 + digit;
            ++position_;
        }
        if (position_ == start) fail("number expected");
        return value;
    }

    // Stops before CR or LF without consuming them, so crlf() can then check the line end.
    std::string_view rest_of_line() {
        auto start = position_;
        while (position_ < input_.size() && input_[position_] != '\r' && input_[position_] != '\n') ++position_;
        return input_.substr(start, position_ - start);
    }

    void crlf() {
        if (failed()) return;
        // Both CRLF and a lone LF end a line; a lone CR, or no line end at all, fails.
        if (input_.substr(position_, 2) == "\r\n") {
            position_ += 2;
        } else if (peek() == '\n') {
            ++position_;  // a bare LF, as some servers end their lines
        } else {
            fail("end of line expected");
        }
    }

    void sp() { expect(' '); }

    // At the end of input, peek gives '\0', so expect fails rather than reading past the input.
    void expect(char c) {
        if (failed()) return;
        if (peek() != c) {
            fail(std::string("'") + c + "' expected");
            return;
        }
        ++position_;
    }

    // '\0' serves as the end-of-input sentinel, so a real NUL byte in the input behaves the same.
    char peek() const { return position_ < input_.size() ? input_[position_] : '\0'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    bool failed() const { return !error_.empty(); }
    // Only the first error is kept, since later ones follow from it; failed() turns true at that
    // point.
    void fail(std::string what) {
        if (error_.empty()) error_ = std::move(what);
    }

    // A view into the caller's text; parse_response keeps the text alive for the whole parse.
    std::string_view input_;
    // Byte offset of the next unread character; it is never larger than input_.size().
    std::size_t position_ = 0;
    std::string error_;
};

}  // namespace

// Builds a parser for each call, so no state carries over from one response to the next.
std::expected<Response, std::string> parse_response(std::string_view input) { return Parser(input).response(); }

}  // namespace ombrelin::proto::imap
