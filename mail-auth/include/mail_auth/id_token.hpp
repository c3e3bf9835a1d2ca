#pragma once
// Who signed in: the mailbox address and the name that the ID token of a sign-in names.

#include "mail_auth/token_endpoint.hpp"

#include <optional>
#include <string>

namespace ombrelin::auth {

struct IdTokenIdentity {
    std::optional<std::string> email;  // the first of email, preferred_username and upn with an "@"
    std::optional<std::string> name;   // the name claim when it is not blank
    friend bool operator==(const IdTokenIdentity&, const IdTokenIdentity&) = default;
};

// Reads the claims of the answer's ID token; both absent when there is none or it cannot be read.
// The signature is not checked: the token comes straight from the token endpoint of the same
// sign-in, over verified TLS.
IdTokenIdentity decode_id_token(const Tokens& tokens);

}  // namespace ombrelin::auth
