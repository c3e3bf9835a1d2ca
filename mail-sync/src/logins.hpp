#pragma once
// The two kinds of login, built outside coroutines: g++ 12 miscompiles braced temporaries inside
// coroutine bodies.

#include <mail_proto/mail_credentials.hpp>

#include <string>
#include <utility>

namespace ombrelin::sync {

inline proto::MailCredentials password_login(std::string user, std::string password) {
    return proto::MailCredentials{proto::MailCredentials::Password{std::move(user), std::move(password)}};
}

inline proto::MailCredentials token_login(std::string user, std::string access_token) {
    return proto::MailCredentials{proto::MailCredentials::OAuth2{std::move(user), std::move(access_token)}};
}

}  // namespace ombrelin::sync
