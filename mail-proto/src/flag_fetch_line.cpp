/*
 * Reads the FETCH response of a flag fetch straight from its bytes into a FlagFetchLine, or gives
 * none so that the caller falls back to the general parser. read_flag_fetch_line walks the line
 * with a LineReader, whose steps move a raw pointer forward. A step that fails may still have
 * moved the pointer, which does no harm because any failure abandons the whole line. Each FLAGS
 * item goes through read_flags and add_flag, which set the five known system flags and collect
 * keywords. A line counts only with at least one UID item.
 */
#include "flag_fetch_line.hpp"

#include <array>
#include <cstring>

namespace ombrelin::proto {
namespace {

// ATOM-CHAR as the general parser reads it: any CHAR except atom-specials ( ) { SP CTL % * " \ ]
constexpr std::array<bool, 256> atom_chars = [] {
    // Zero-initialised, so CTL bytes, DEL and every 8-bit byte stay false.
    std::array<bool, 256> table{};
    for (int byte = 0x20; byte < 0x7f; ++byte) table[static_cast<std::size_t>(byte)] = true;
    for (const char special : std::string_view("(){ %*\"\\]")) table[static_cast<unsigned char>(special)] = false;
    return table;
}();

bool is_atom_char(char c) { return atom_chars[static_cast<unsigned char>(c)]; }

// Reads through a cursor into the response: thousands of responses a command, so each step works
// on local copies of the cursor rather than on members behind `this`.
class LineReader {
public:
    explicit LineReader(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) {}

    bool take(std::string_view expected) {
        // The length is compared first, so memcmp never reads past end_.
        if (static_cast<std::size_t>(end_ - next_) < expected.size() ||
            std::memcmp(next_, expected.data(), expected.size()) != 0) {
            return false;
        }
        next_ += expected.size();
        return true;
    }

    bool at(char c) const { return next_ != end_ && *next_ == c; }

    // 1*DIGIT that fits 32 bits.
    std::optional<std::uint32_t> number() {
        const char* const start = next_;
        const char* at = start;
        std::uint64_t value = 0;
        // The subtraction wraps for bytes below '0', so this one unsigned comparison accepts '0'
        // to '9' only.
        for (; at != end_ && static_cast<unsigned char>(*at - '0') < 10; ++at) {
            value = value * 10 + static_cast<std::uint64_t>(*at - '0');
            // Checked after each digit, so the 64-bit value never overflows: "4294967295" gives
            // 4294967295 and "4294967296" gives none. Leading zeros pass: "007" gives 7.
            if (value > 0xffffffffULL) return std::nullopt;
        }
        next_ = at;
        // No digit at all: the cursor is where it was, and the result is none.
        if (at == start) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    // A flag: "\*", or an optional backslash and an atom.
    std::optional<std::string_view> flag() {
        const char* const start = next_;
        const char* at = start;
        if (at != end_ && *at == '\\') {
            ++at;
            if (at != end_ && *at == '*') {
                next_ = at + 1;
                // "\*" is returned whole, as two bytes, and is not read as an atom.
                return std::string_view(start, 2);
            }
        }
        // A flag is returned with its backslash ("\Seen"), while a keyword is the atom alone
        // ("$Work"). A lone backslash with no atom after it gives none.
        const char* const atom = at;
        while (at != end_ && is_atom_char(*at)) ++at;
        next_ = at;
        if (at == atom) return std::nullopt;
        return std::string_view(start, static_cast<std::size_t>(at - start));
    }

    bool at_line_end() const {
        const std::string_view rest(next_, static_cast<std::size_t>(end_ - next_));
        // The line must end right here with CR LF or a bare LF; any trailing byte fails the line.
        return rest == "\r\n" || rest == "\n";
    }

private:
    const char* next_;
    const char* end_;
};

// What flags_from_fetch and keywords_from_fetch make of one flag.
void add_flag(FlagFetchLine& line, std::string_view flag) {
    // Bytes are compared as they are: "\SEEN", "\Recent" and "\*" start with a backslash but match
    // no branch, so they are dropped as neither flag nor keyword.
    if (flag == "\\Seen") {
        line.flags.seen = true;
    } else if (flag == "\\Flagged") {
        line.flags.flagged = true;
    } else if (flag == "\\Answered") {
        line.flags.answered = true;
    } else if (flag == "\\Draft") {
        line.flags.draft = true;
    } else if (flag == "\\Deleted") {
        line.flags.deleted = true;
    } else if (!flag.starts_with('\\')) {
        line.keywords.emplace_back(flag);
    }
}

bool read_flags(LineReader& reader, FlagFetchLine& line) {
    // Set before the list is read, so that "FLAGS ()" still counts as a FLAGS item.
    line.has_flags = true;
    if (!reader.take("(")) return false;
    // The loop stops at ')', so an empty list is accepted; every flag after the first needs
    // exactly one blank before it.
    for (bool first = true; !reader.at(')'); first = false) {
        if (!first && !reader.take(" ")) return false;
        const auto flag = reader.flag();
        if (!flag) return false;
        add_flag(line, *flag);
    }
    return reader.take(")");
}

}  // namespace

std::optional<FlagFetchLine> read_flag_fetch_line(std::string_view response) {
    LineReader reader(response);
    // The message sequence number must be present but is not kept.
    if (!reader.take("* ") || !reader.number() || !reader.take(" FETCH (")) return std::nullopt;
    FlagFetchLine line;
    bool has_uid = false;
    // Items may come in any order and may repeat. A later UID overwrites the earlier one, and a
    // second FLAGS item adds its flags and keywords to those of the first.
    for (bool first = true; !reader.at(')'); first = false) {
        if (!first && !reader.take(" ")) return std::nullopt;
        if (reader.take("UID ")) {
            const auto uid = reader.number();
            if (!uid) return std::nullopt;
            line.uid = *uid;
            has_uid = true;
        } else if (!reader.take("FLAGS ") || !read_flags(reader, line)) {
            return std::nullopt;
        }
    }
    // "* 17 FETCH (FLAGS (\Seen))\r\n" has no UID, so it gives none and the general parser reads
    // it.
    if (!has_uid || !reader.take(")") || !reader.at_line_end()) return std::nullopt;
    return line;
}

}  // namespace ombrelin::proto
