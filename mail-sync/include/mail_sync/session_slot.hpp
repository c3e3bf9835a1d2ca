#pragma once
// One IMAP session slot of an account: an asynchronous lock around an optional logged-in
// session, and the strand on which that session lives. The client's time limits fire on the
// executor a session was opened on, so a session is opened, used, logged out and destroyed only
// on its slot's strand: a holder runs its IMAP steps with HeldSlot::run.

#include "mail_sync/async_mutex.hpp"

#include <mail_proto/imap_session.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace ombrelin::sync {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

class HeldSlot;

class SessionSlot {
public:
    explicit SessionSlot(const boost::asio::any_io_executor& executor);
    ~SessionSlot();
    SessionSlot(const SessionSlot&) = delete;
    SessionSlot& operator=(const SessionSlot&) = delete;

    // Waits in line (first come, first served) and holds the slot, empty or not.
    static boost::asio::awaitable<HeldSlot> lock(std::shared_ptr<SessionSlot> slot);
    // The same for at most `limit`; none when the slot stayed held that long.
    static boost::asio::awaitable<std::optional<HeldSlot>> lock_within(std::shared_ptr<SessionSlot> slot,
                                                                       std::chrono::steady_clock::duration limit);

    const Strand& strand() const { return strand_; }
    // How many callers wait for the slot now.
    std::size_t waiting() const { return mutex_.waiting(); }

private:
    friend class HeldSlot;
    AsyncMutex mutex_;
    Strand strand_;
    std::optional<proto::ImapSession> session_;  // only touched by the holder of mutex_
};

// The slot while its lock is held. Releasing (destroying) it leaves the session in the slot for
// the next holder.
class HeldSlot {
public:
    HeldSlot(HeldSlot&&) noexcept = default;
    HeldSlot& operator=(HeldSlot&& other) noexcept {
        guard_ = std::move(other.guard_);  // releases this object's slot first
        slot_ = std::move(other.slot_);
        return *this;
    }

    bool has_session() const { return slot_->session_.has_value(); }
    // The slot's session; only while has_session().
    proto::ImapSession& session() { return *slot_->session_; }
    const Strand& strand() const { return slot_->strand_; }

    // Puts a session opened on this slot's strand into the slot.
    void put(proto::ImapSession session);
    // Takes the session out (the slot is empty afterwards); use and destroy it on strand(), for
    // example with run(proto::logout_imap(...)).
    std::optional<proto::ImapSession> take();
    // Empties the slot: the session is dropped on the strand, closing the connection without
    // LOGOUT, so the next holder connects anew.
    void discard();

    // Runs one step on the slot's strand and gives its result to the calling coroutine.
    template <class T>
    boost::asio::awaitable<T> run(boost::asio::awaitable<T> step) const {
        return boost::asio::co_spawn(slot_->strand_, std::move(step), boost::asio::use_awaitable);
    }

    // Lets the next waiter in; the object is empty afterwards.
    void release() {
        guard_.unlock();
        slot_.reset();
    }

private:
    friend class SessionSlot;
    HeldSlot(std::shared_ptr<SessionSlot> slot, AsyncMutex::Guard guard)
        : slot_(std::move(slot)), guard_(std::move(guard)) {}

    // Declared first so that the guard is released before the slot reference goes.
    std::shared_ptr<SessionSlot> slot_;
    AsyncMutex::Guard guard_;
};

}  // namespace ombrelin::sync
