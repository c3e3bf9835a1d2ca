/*
 * A slot pairs one account's optional IMAP session with a strand and an async mutex; lock and
 * lock_within wait for the mutex and return a HeldSlot that holds the guard, and through that
 * holder the session is put, taken or discarded.
 */
#include "mail_sync/session_slot.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

SessionSlot::SessionSlot(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}

SessionSlot::~SessionSlot() = default;

asio::awaitable<HeldSlot> SessionSlot::lock(std::shared_ptr<SessionSlot> slot) {
    AsyncMutex::Guard guard = co_await slot->mutex_.lock();
    co_return HeldSlot(std::move(slot), std::move(guard));
}

asio::awaitable<std::optional<HeldSlot>> SessionSlot::lock_within(std::shared_ptr<SessionSlot> slot,
                                                                  std::chrono::steady_clock::duration limit) {
    std::optional<AsyncMutex::Guard> guard = co_await slot->mutex_.lock_within(limit, slot);
    // The limit passed before the mutex was free, so no HeldSlot exists and the slot stays with
    // its current holder.
    if (!guard) co_return std::nullopt;
    co_return HeldSlot(std::move(slot), std::move(*guard));
}

void HeldSlot::put(proto::ImapSession session) { slot_->session_.emplace(std::move(session)); }

std::optional<proto::ImapSession> HeldSlot::take() {
    std::optional<proto::ImapSession> taken = std::move(slot_->session_);
    // Moving out of an optional leaves it engaged with a moved-from session, so it is reset to
    // mark the slot empty.
    slot_->session_.reset();
    return taken;
}

void HeldSlot::discard() {
    std::optional<proto::ImapSession> taken = take();
    // An empty slot has nothing to close.
    if (!taken) return;
    // The session's timers belong to the strand: it is closed there.
    asio::post(slot_->strand_, [session = std::move(*taken)]() mutable { proto::ImapSession closed = std::move(session); });
}

}  // namespace ombrelin::sync
