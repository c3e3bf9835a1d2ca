#pragma once
// The one-shot signal with which the user stops a browser sign-in that waits for its redirect.

#include "mail_auth/auth_error.hpp"
#include "mail_auth/token_endpoint.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <utility>

namespace ombrelin::auth {

struct SignInCancelChannel;

// The sending end: send() stops the sign-in; dropping it unsent leaves the sign-in running
// (it can then no longer be cancelled). May be used from any thread.
class SignInCancelSender {
public:
    explicit SignInCancelSender(std::shared_ptr<SignInCancelChannel> channel);
    SignInCancelSender(SignInCancelSender&&) noexcept = default;
    SignInCancelSender& operator=(SignInCancelSender&& other) noexcept;
    SignInCancelSender(const SignInCancelSender&) = delete;
    SignInCancelSender& operator=(const SignInCancelSender&) = delete;
    ~SignInCancelSender();

    void send();

private:
    void drop();
    std::shared_ptr<SignInCancelChannel> channel_;
};

class SignInCancelReceiver {
public:
    explicit SignInCancelReceiver(std::shared_ptr<SignInCancelChannel> channel);
    // Completes only when the signal was sent; a dropped sender makes it wait forever.
    boost::asio::awaitable<void> signalled();

private:
    std::shared_ptr<SignInCancelChannel> channel_;
};

std::pair<SignInCancelSender, SignInCancelReceiver> make_sign_in_cancel(const boost::asio::any_io_executor& executor);

// Runs the code exchange against the cancel signal: the signal ends the race at once with
// AuthError::Cancelled and drops the exchange wherever it stands (an open loopback connection is
// closed unanswered, a token request in flight is abandoned).
boost::asio::awaitable<std::expected<Tokens, AuthError>> race_with_cancel(
    boost::asio::awaitable<std::expected<Tokens, AuthError>> exchange, SignInCancelReceiver receiver);

}  // namespace ombrelin::auth
