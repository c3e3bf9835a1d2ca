#pragma once
// The login that the IMAP session and SMTP submission are given.

#include <string>
#include <variant>

namespace ombrelin::proto {

struct MailCredentials {
    struct Password {
        std::string user;
        std::string password;
    };
    struct OAuth2 {
        std::string user;
        std::string access_token;
    };
    std::variant<Password, OAuth2> value;
};

}  // namespace ombrelin::proto
