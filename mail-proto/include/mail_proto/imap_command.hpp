#pragma once
// Pieces of IMAP command lines: string arguments in the form that carries them unchanged, and
// flag lists, refused before sending when they would change the command.

#include <mail_proto/proto_error.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto::imap {

// A command as it goes on the wire, without its tag. A synchronizing literal is announced as
// "{N}" at the end of a line, and its bytes go out only after the server's continuation request,
// so the command is written in pieces: the first up to the first announcement, each later one
// from a literal's bytes to the next announcement; the last ends with CRLF.
class Command {
public:
    explicit Command(std::string_view text = {}) : pieces_{std::string(text)} {}

    Command& text(std::string_view text);
    // A string argument: quoted when it is 7-bit text without NUL, CR or LF (the quotes around
    // it, a backslash before every backslash and double quote), a literal otherwise, since a
    // quoted string cannot carry those bytes.
    Command& astring(std::string_view text);
    Command& literal(std::string_view bytes);

    std::size_t literal_count() const { return pieces_.size() - 1; }
    std::vector<std::string> finish() &&;

private:
    std::vector<std::string> pieces_;
};

// One flag or keyword: an atom, or "\" and an atom for a system flag. Refuses controls, blanks,
// 8-bit bytes and ( ) { % * " \ ] inside the atom.
std::expected<void, ImapError> validate_flag(std::string_view flag);

// A parenthesised list of flags separated by single blanks; "()" is the empty list.
std::expected<void, ImapError> validate_flag_list(std::string_view list);

}  // namespace ombrelin::proto::imap
