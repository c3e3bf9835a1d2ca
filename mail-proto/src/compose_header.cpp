/*
 * Builds header field text. fold_line_breaks turns free text and display names into one line. The
 * line either stays as it is or becomes RFC 2047 Q encoded words when it holds non-ASCII bytes,
 * controls, a literal "=?" or an over-long unbroken run. mailbox_text adds the address in angle
 * brackets, and header_line folds the finished "Name: value" line at blanks to keep lines near 78
 * characters. The date, quoting and hex-escape helpers are also used by the body code.
 */
#include "compose_header.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

namespace ombrelin::proto {

namespace {

constexpr std::size_t max_line = 78;
// Encoded text per encoded word: words of at most 60 characters fit any header's first line.
constexpr std::size_t encoded_text_limit = 48;
// An unfoldable run longer than this could not stay within the 998-byte line limit.
constexpr std::size_t max_unbroken_run = 900;

bool is_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool needs_encoding(std::string_view text) {
    // A literal "=?" is encoded too, so a decoder cannot take the raw text for an encoded word.
    if (text.find("=?") != std::string_view::npos) return true;
    std::size_t run = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7F || (byte < 0x20 && byte != '\t')) return true;
        // Only a space resets the run, matching fold_points, which folds only at spaces.
        run = byte == ' ' ? 0 : run + 1;
        if (run > max_unbroken_run) return true;
    }
    return false;
}

// The Q form of one character: letters, digits and "!*+-/" stay, a blank becomes "_", every
// other byte "=XX". These are safe both in text and in display names.
std::string q_encoded(std::string_view character) {
    std::string out;
    for (const char c : character) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::string_view("!*+-/").find(c) != std::string_view::npos) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            append_hex_escape(out, '=', byte);
        }
    }
    return out;
}

// The text as blank-separated Q encoded words, each holding whole characters.
std::string encoded_words(std::string_view text) {
    // One character encodes to at most 12 bytes (four UTF-8 bytes as =XX each). Starting a new
    // word before a piece that would pass the limit therefore keeps every character whole within
    // one word.
    static constexpr std::string_view prefix = "=?utf-8?Q?";
    const std::string valid = core::to_valid_utf8(text);
    std::string out;
    std::string word;
    const auto flush = [&] {
        if (!out.empty()) out += ' ';
        out += std::string(prefix) + word + "?=";
        word.clear();
    };
    for (std::size_t pos = 0; pos < valid.size();) {
        const std::size_t start = pos;
        core::next_code_point(valid, pos);
        const std::string piece = q_encoded(std::string_view(valid).substr(start, pos - start));
        if (!word.empty() && word.size() + piece.size() > encoded_text_limit) flush();
        word += piece;
    }
    // For an empty text one empty encoded word is written, so the result is never empty.
    if (!word.empty() || out.empty()) flush();
    return out;
}

bool is_atom_phrase(std::string_view name) {
    // Atext words joined by single blanks, with none at either end. "John Smith" passes; "Smith,
    // John" fails on the comma and is quoted by mailbox_text.
    bool after_blank = true;
    for (const char c : name) {
        if (c == ' ') {
            if (after_blank) return false;
            after_blank = true;
        } else if (!is_atext(c)) {
            return false;
        } else {
            after_blank = false;
        }
    }
    return !after_blank;
}

// Positions where a fold may go: before a blank that is followed by a non-blank (the blank after
// the colon included), outside quoted strings for structured values.
std::vector<std::size_t> fold_points(std::string_view line, std::size_t value_start, HeaderSyntax syntax) {
    std::vector<std::size_t> points;
    bool in_quotes = false;
    for (std::size_t i = value_start; i < line.size(); ++i) {
        const char c = line[i];
        if (syntax == HeaderSyntax::structured) {
            // Inside quotes a backslash skips the escaped byte, so an escaped quote does not end
            // the quoted string.
            if (in_quotes && c == '\\') {
                ++i;
                continue;
            }
            if (c == '"') in_quotes = !in_quotes;
        }
        // The fold point is the blank's own index, so after a fold the continuation line begins
        // with that blank.
        const bool blank_before_text = c == ' ' && i + 1 < line.size() && line[i + 1] != ' ';
        if (blank_before_text && !in_quotes) points.push_back(i);
    }
    return points;
}

}  // namespace

std::string header_line(std::string_view name, std::string_view value, HeaderSyntax syntax) {
    const std::string line = std::string(name) + ": " + std::string(value);
    const auto points = fold_points(line, name.size() + 1, syntax);
    std::string out;
    std::size_t line_start = 0;
    std::size_t candidate = 0;  // index into points
    while (candidate < points.size()) {
        // Lengths here exclude the CR LF; once the rest fits in 78 characters no further fold is
        // made.
        if (line.size() - line_start <= max_line) break;
        // The last fold point that keeps this line within the limit, else the first one after it.
        std::size_t chosen = points.size();
        for (std::size_t i = candidate; i < points.size() && points[i] - line_start <= max_line; ++i) chosen = i;
        // With no fold point inside the limit, the first one beyond it is used. That line then
        // runs past 78 characters, but folding still moves forward.
        if (chosen == points.size()) chosen = candidate;
        out.append(line, line_start, points[chosen] - line_start);
        out += "\r\n";
        line_start = points[chosen];
        candidate = chosen + 1;
    }
    out.append(line, line_start);
    out += "\r\n";
    return out;
}

std::string fold_line_breaks(std::string_view text) {
    std::string out;
    bool in_break = false;
    for (const char c : text) {
        const bool line_break = c == '\r' || c == '\n';
        // Each run of CR and LF bytes becomes one space: "a\r\n\r\nb" gives "a b".
        if (line_break && !in_break) out += ' ';
        if (!line_break) out += c;
        in_break = line_break;
    }
    return out;
}

std::string text_header_value(std::string_view text) {
    const std::string single_line = fold_line_breaks(text);
    return needs_encoding(single_line) ? encoded_words(single_line) : single_line;
}

std::string mailbox_text(const std::optional<std::string>& display_name, std::string_view address) {
    // A missing or empty display name gives the bare address without angle brackets.
    if (!display_name || display_name->empty()) return std::string(address);
    const std::string name = fold_line_breaks(*display_name);
    std::string phrase;
    // Encoding takes precedence. A name that needs no encoding stays bare only when it is an atom
    // phrase; otherwise it is quoted.
    if (needs_encoding(name)) {
        phrase = encoded_words(name);
    } else if (is_atom_phrase(name)) {
        phrase = name;
    } else {
        phrase = quoted_string(name);
    }
    return phrase + " <" + std::string(address) + ">";
}

std::string rfc5322_date(std::chrono::system_clock::time_point when) {
    static constexpr std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time is written in UTC with a fixed +0000 offset, and flooring drops fractions of a
    // second. Example: the system_clock epoch gives "Thu, 01 Jan 1970 00:00:00 +0000".
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss time{seconds - days};
    const std::chrono::weekday weekday{days};
    std::array<char, 64> buffer{};
    // c_encoding counts Sunday as 0, matching the weekdays table. Months are numbered from 1,
    // hence the - 1.
    std::snprintf(buffer.data(), buffer.size(), "%s, %02u %s %04d %02ld:%02ld:%02lld +0000",
                  weekdays[weekday.c_encoding()], static_cast<unsigned>(date.day()),
                  months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer.data();
}

std::string quoted_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only quote and backslash are escaped; every other byte, controls included, is copied as
        // given.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void append_hex_escape(std::string& out, char marker, unsigned char byte) {
    static constexpr std::string_view hex_upper = "0123456789ABCDEF";
    out += marker;
    // Example: byte 0xE9 with marker '=' appends "=E9"; the hex digits are always upper case.
    out += hex_upper[byte >> 4];
    out += hex_upper[byte & 0x0F];
}

}  // namespace ombrelin::proto
