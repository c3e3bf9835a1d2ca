// An ID token comes from the network inside the token endpoint's answer: any bytes must be taken.
#include "mail_auth/id_token.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ombrelin::auth::Tokens tokens;
    tokens.id_token = std::string(reinterpret_cast<const char*>(data), size);
    const auto identity = ombrelin::auth::decode_id_token(tokens);
    if (identity.email && identity.email->find('@') == std::string::npos) __builtin_trap();
    return 0;
}
