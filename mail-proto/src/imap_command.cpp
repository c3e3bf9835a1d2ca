/*
 * Builds IMAP commands piece by piece and checks flags before they are written into commands. A
 * Command holds a list of strings. Text and quoted strings are appended to the last one, while a
 * literal ends it with "{n}\r\n" and starts a new piece that begins with the literal's bytes. This
 * split lets Client::run wait for a continuation before each piece after the first. validate_flag
 * and validate_flag_list accept only atoms, optionally led by a backslash, and report the first
 * byte they reject.
 */
#include <mail_proto/imap_command.hpp>

#include <algorithm>

namespace ombrelin::proto::imap {
namespace {

bool is_atom_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    // Control bytes, DEL and every 8-bit byte are not atom characters.
    if (byte < 0x20 || byte >= 0x7f) return false;
    switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']': return false;
    default: return true;
    }
}

// Quoted strings hold 7-bit characters other than NUL, CR and LF.
bool fits_quoted(std::string_view text) {
    // Text with 8-bit bytes, such as a UTF-8 mailbox name, therefore goes out as a literal.
    return std::ranges::none_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == 0 || byte == '\r' || byte == '\n' || byte > 0x7f;
    });
}

}  // namespace

Command& Command::text(std::string_view text) {
    pieces_.back().append(text);
    return *this;
}

Command& Command::astring(std::string_view text) {
    // Text that fits is always quoted and never sent as a bare atom: INBOX goes out as "INBOX".
    if (!fits_quoted(text)) return literal(text);
    auto& line = pieces_.back();
    line += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    line += '"';
    return *this;
}

Command& Command::literal(std::string_view bytes) {
    // For "abc" this appends "{3}\r\n" to the current piece and starts a new piece holding abc.
    pieces_.back().append("{").append(std::to_string(bytes.size())).append("}\r\n");
    pieces_.emplace_back(bytes);
    return *this;
}

std::vector<std::string> Command::finish() && {
    // The CR LF closes whichever piece is last, which may be one holding a literal's bytes.
    pieces_.back().append("\r\n");
    return std::move(pieces_);
}

std::expected<void, ImapError> validate_flag(std::string_view flag) {
    // "\Seen" is checked as "Seen". "\*" fails, because '*' is not an atom character.
    auto atom = flag.starts_with('\\') ? flag.substr(1) : flag;
    // An empty flag reports a blank, and a lone backslash reports the backslash.
    if (atom.empty()) return std::unexpected(ImapError::validate(flag.empty() ? ' ' : flag.front()));
    for (char c : atom) {
        if (!is_atom_char(c)) return std::unexpected(ImapError::validate(c));
    }
    return {};
}

std::expected<void, ImapError> validate_flag_list(std::string_view list) {
    // The empty list is caught here, so list.back() below never runs on an empty view.
    if (!list.starts_with('(')) return std::unexpected(ImapError::validate(list.empty() ? ' ' : list.front()));
    // A lone "(" fails here and reports '(', while "()" passes with nothing inside it.
    if (!list.ends_with(')') || list.size() < 2) return std::unexpected(ImapError::validate(list.back()));
    auto inner = list.substr(1, list.size() - 2);
    while (!inner.empty()) {
        // Two blanks in a row give an empty flag, which fails with a blank.
        auto blank = inner.find(' ');
        if (auto valid = validate_flag(inner.substr(0, blank)); !valid) return valid;
        if (blank == std::string_view::npos) break;
        inner.remove_prefix(blank + 1);
        // A trailing blank, as in "(\Seen )", is rejected.
        if (inner.empty()) return std::unexpected(ImapError::validate(' '));
    }
    return {};
}

}  // namespace ombrelin::proto::imap
