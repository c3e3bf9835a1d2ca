#include <mail_proto/imap_command.hpp>

namespace ombrelin::proto::imap {
namespace {

bool is_atom_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
    switch (c) {
    case '(': case ')': case '{': case ' ': case '%': case '*': case '"': case '\\': case ']': return false;
    default: return true;
    }
}

}  // namespace

std::expected<std::string, ImapError> quoted_string(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    for (char c : text) {
        if (c == '\r' || c == '\n') return std::unexpected(ImapError::validate(c));
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

std::expected<void, ImapError> validate_flag(std::string_view flag) {
    auto atom = flag.starts_with('\\') ? flag.substr(1) : flag;
    if (atom.empty()) return std::unexpected(ImapError::validate(flag.empty() ? ' ' : flag.front()));
    for (char c : atom) {
        if (!is_atom_char(c)) return std::unexpected(ImapError::validate(c));
    }
    return {};
}

std::expected<void, ImapError> validate_flag_list(std::string_view list) {
    if (!list.starts_with('(')) return std::unexpected(ImapError::validate(list.empty() ? ' ' : list.front()));
    if (!list.ends_with(')') || list.size() < 2) return std::unexpected(ImapError::validate(list.back()));
    auto inner = list.substr(1, list.size() - 2);
    while (!inner.empty()) {
        auto blank = inner.find(' ');
        if (auto valid = validate_flag(inner.substr(0, blank)); !valid) return valid;
        if (blank == std::string_view::npos) break;
        inner.remove_prefix(blank + 1);
        if (inner.empty()) return std::unexpected(ImapError::validate(' '));
    }
    return {};
}

}  // namespace ombrelin::proto::imap
