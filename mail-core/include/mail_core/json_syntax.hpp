#pragma once
// Our wording of the JSON library's syntax errors. The library's own message quotes the last
// token it read, which may be a fragment of a secret (a token answer cut inside its refresh token);
// this names only the kind of fault.

#include <string>
#include <string_view>

namespace ombrelin::core {

// "EOF while parsing a string", "trailing characters", "expected value", ... from the library's
// message; never any text of the input.
std::string json_syntax_message(std::string_view library_message);

}  // namespace ombrelin::core
