/*
 * Builds a one-shot cancel signal for a sign-in from a sender and a receiver that share one
 * channel. The sender puts a single message into the channel: true from send, false when it is
 * destroyed or overwritten unsent. It then lets go of the channel so nothing more is sent.
 * race_with_cancel runs the token exchange against the receiver's wait and returns a cancelled
 * error if the signal wins.
 */
#include "mail_auth/sign_in_cancel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrelin::auth {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// Carries one message: true for the signal, false when the sender was dropped unsent.
struct SignInCancelChannel {
    // Capacity 1 lets try_send succeed with no receiver waiting, so the message is kept until
    // signalled reads it.
    explicit SignInCancelChannel(const asio::any_io_executor& executor) : channel(executor, 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code, bool)> channel;
};

SignInCancelSender::SignInCancelSender(std::shared_ptr<SignInCancelChannel> channel) : channel_(std::move(channel)) {}

SignInCancelSender& SignInCancelSender::operator=(SignInCancelSender&& other) noexcept {
    if (this != &other) {
        // The sender being replaced is dropped first, so its receiver gets false and is never
        // signalled.
        drop();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

SignInCancelSender::~SignInCancelSender() { drop(); }

void SignInCancelSender::send() {
    if (!channel_) return;
    channel_->channel.try_send(boost::system::error_code(), true);
    channel_.reset();
}

void SignInCancelSender::drop() {
    if (!channel_) return;
    channel_->channel.try_send(boost::system::error_code(), false);
    channel_.reset();
}

SignInCancelReceiver::SignInCancelReceiver(std::shared_ptr<SignInCancelChannel> channel) : channel_(std::move(channel)) {}

asio::awaitable<void> SignInCancelReceiver::signalled() {
    for (;;) {
        const auto [error, sent] = co_await channel_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
        // An error here is the race's own cancellation, once the exchange has decided it.
        if (error || sent) co_return;
        // A dropped sender switches the signal off: wait on for a message that never comes.
    }
}

std::pair<SignInCancelSender, SignInCancelReceiver> make_sign_in_cancel(const asio::any_io_executor& executor) {
    auto channel = std::make_shared<SignInCancelChannel>(executor);
    return {SignInCancelSender(channel), SignInCancelReceiver(channel)};
}

asio::awaitable<std::expected<Tokens, AuthError>> race_with_cancel(asio::awaitable<std::expected<Tokens, AuthError>> exchange,
                                                                  SignInCancelReceiver receiver) {
    // The || operator finishes when either side does and cancels the other. Index 0 holds the
    // exchange's result; index 1 means the signal came first.
    auto result = co_await (std::move(exchange) || receiver.signalled());
    if (result.index() == 1) co_return std::unexpected(AuthError::cancelled());
    co_return std::move(std::get<0>(result));
}

}  // namespace ombrelin::auth
