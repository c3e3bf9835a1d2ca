#pragma once
// Pieces of IMAP command lines: quoted strings and flag lists, refused before sending when they
// would change the command.

#include <mail_proto/proto_error.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::proto::imap {

// The text between double quotes with every backslash and double quote escaped; a CR or LF is
// refused ("validate: invalid character in input: '…'").
std::expected<std::string, ImapError> quoted_string(std::string_view text);

// One flag or keyword: an atom, or "\" and an atom for a system flag. Refuses controls, blanks,
// 8-bit bytes and ( ) { % * " \ ] inside the atom.
std::expected<void, ImapError> validate_flag(std::string_view flag);

// A parenthesised list of flags separated by single blanks; "()" is the empty list.
std::expected<void, ImapError> validate_flag_list(std::string_view list);

}  // namespace ombrelin::proto::imap
