#pragma once
// The one sync engine of the process: the store, the secret store, the event broadcast, the
// IMAP session slots, the access-token cache with its refresh lock, the OAuth registrations, the
// calendar refresh bookkeeping and the messages whose bodies the prefetch skipped. Shared by
// reference counting; every mutable field sits behind its own lock.
//
// Locks: the plain ones (slot map, outbox lock map, registrations, token cache, the three
// calendar fields, the skipped bodies) are held for one lookup or replacement inside a
// synchronous member function, never across a suspension point, and never two at once. The
// asynchronous ones (outbox locks, session slots, the token refresh lock) may be held across
// network I/O. Order: an outbox lock, then a session slot, then the token refresh lock, then one
// plain lock; nothing takes an outbox lock while it holds a slot. The store's lock is taken by
// itself, through with_cache.

#include "mail_sync/async_mutex.hpp"
#include "mail_sync/broadcast.hpp"
#include "mail_sync/clock.hpp"
#include "mail_sync/session_slot.hpp"

#include <mail_auth/oauth_clients.hpp>
#include <mail_auth/secret_store.hpp>
#include <mail_auth/token_endpoint.hpp>
#include <mail_core/date_time.hpp>
#include <mail_core/sync_event.hpp>
#include <mail_core/uuid.hpp>
#include <mail_pim/client.hpp>
#include <mail_proto/transport.hpp>
#include <mail_store/connection.hpp>
#include <mail_store/shared_store.hpp>

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ombrelin::sync {

// The log target of the engine.
inline constexpr std::string_view log_target = "mail_sync";

// Which of an account's two IMAP session slots.
enum class SessionKind : std::uint8_t {
    Sync = 0,   // the account pass: folder listing and folder synchronisation
    Other = 1,  // everything else: replay, sent copies, folder refresh, body fetch, moves
};

// Which of an account's access tokens.
enum class TokenKind : std::uint8_t {
    Mail = 0,   // IMAP and SMTP; for Google also calendars and contacts
    Graph = 1,  // Microsoft Graph calendars and contacts
};

struct CachedToken {
    std::string token;
    Clock::Monotonic expires_at;
};

// The time range last fetched from a calendar provider for an account.
struct PimRange {
    core::UtcTime from;
    core::UtcTime to;
    friend bool operator==(const PimRange&, const PimRange&) = default;
};

inline constexpr std::size_t event_capacity = 256;

// A cached token is served while more than this is left of it.
inline constexpr auto token_margin = std::chrono::seconds(60);

// How long the send task waits before each refresh of the Sent folder of a gmail or microsoft
// account, whose servers file the sent copy themselves a moment after the submission.
struct SentRefreshPauses {
    std::chrono::milliseconds first = std::chrono::seconds(1);
    std::chrono::milliseconds second = std::chrono::seconds(4);
};

// Settings; the defaults are the production values except the executor, which the runtime's
// owner gives.
struct EngineOptions {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const Clock> clock = system_clock();
    // Every IMAP connection of the engine: time limits and the TLS configuration.
    proto::TransportOptions transport;
    // The providers' token endpoints and their trust anchors.
    auth::TokenEndpointSettings token_endpoint;
    // Where the calendar and contact APIs live, and their trust anchors.
    pim::PimSettings pim;
    SentRefreshPauses sent_refresh_pauses;
    // How long a replay of queued actions waits for the account's Other session while another
    // operation (a folder refresh, a body fetch, an upload) holds it, before it gives up until
    // the next push or pass.
    std::chrono::steady_clock::duration replay_slot_wait = std::chrono::seconds(120);
};

namespace detail {

// Hash keys of the engine's maps: the account id's 16 bytes, and for slots and tokens a kind.
struct AccountKey {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const AccountKey&, const AccountKey&) = default;
};
struct KindKey {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t kind = 0;
    friend bool operator==(const KindKey&, const KindKey&) = default;
};
// One message of an account: its folder's id and its UID.
struct MessageKey {
    std::array<std::uint8_t, 16> bytes{};
    std::int64_t folder_id = 0;
    std::uint32_t uid = 0;
    friend bool operator==(const MessageKey&, const MessageKey&) = default;
};
struct KeyHash {
    std::size_t operator()(const AccountKey& key) const noexcept;
    std::size_t operator()(const KindKey& key) const noexcept;
    std::size_t operator()(const MessageKey& key) const noexcept;
};

}  // namespace detail

class SyncEngine {
public:
    SyncEngine(store::Connection connection, std::shared_ptr<auth::SecretStore> secrets, EngineOptions options);
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    const store::SharedStore& store() const { return store_; }
    auth::SecretStore& secrets() const { return *secrets_; }
    const EngineOptions& options() const { return options_; }
    const Clock& clock() const { return *options_.clock; }

    // Events: a send never waits; with no subscriber the value is dropped silently.
    void emit_event(core::SyncEvent event);
    // Receives every event emitted after the call.
    Receiver<core::SyncEvent> subscribe_events();

    // Replaces the registrations whole. A refresh that already copied one goes on with its copy.
    void set_oauth_clients(auth::OAuthClients clients);
    // A copy of the provider's usable registration, taken under the registrations' lock.
    std::optional<auth::OAuthClient> oauth_client_for(auth::OAuthProvider provider) const;

    // Caches the answer's access token until now + expires_in (the largest instant when that
    // cannot be represented), replacing the entry of the same account and kind.
    void cache_access_token(const core::AccountId& account, TokenKind kind, const auth::Tokens& tokens);
    // The cached token when more than 60 seconds of it are left; none otherwise.
    std::optional<std::string> cached_access_token(const core::AccountId& account, TokenKind kind) const;
    // Forgets both token kinds of an account (the account was removed).
    void drop_cached_tokens(const core::AccountId& account);
    // Held by every token refresh of the process, of all accounts and kinds.
    AsyncMutex& token_refresh_lock() { return token_refresh_lock_; }

    // The slot of the account and kind, created empty on first use and kept for the process.
    std::shared_ptr<SessionSlot> account_lock(const core::AccountId& account, SessionKind kind);
    // Held by every run of the account's outbox from its second read of the rows to its end;
    // created on first use and kept for the process.
    std::shared_ptr<AsyncMutex> outbox_lock(const core::AccountId& account);

    // Calendar and contact refresh bookkeeping, one lookup or replacement each; empty at start.
    std::optional<PimRange> pim_fetched_range(const core::AccountId& account) const;
    void set_pim_fetched_range(const core::AccountId& account, PimRange range);
    // Remembers what `change` makes of the account's range as it is at that moment (none when
    // there is none), in one hold of the lock, so that a range set meanwhile is not overwritten
    // unseen. `change` runs under the lock: it must be quick and take no lock of its own.
    void change_pim_fetched_range(const core::AccountId& account,
                                  const std::function<PimRange(const std::optional<PimRange>&)>& change);
    std::optional<Clock::Monotonic> pim_last_refresh(const core::AccountId& account) const;
    void set_pim_last_refresh(const core::AccountId& account, Clock::Monotonic at);
    bool pim_blocked(const core::AccountId& account) const;
    void set_pim_blocked(const core::AccountId& account, bool blocked);

    // Notes that the prefetch skipped the message's body (the server refused it or sent it
    // without content); true only the first time for that message while the process runs, so
    // that a message every pass skips is warned about once. One entry per message ever skipped.
    bool first_body_skip(const core::AccountId& account, std::int64_t folder_id, std::uint32_t uid);

private:
    store::SharedStore store_;
    std::shared_ptr<auth::SecretStore> secrets_;
    EngineOptions options_;
    Broadcast<core::SyncEvent> events_{event_capacity};

    std::mutex sessions_mutex_;
    std::unordered_map<detail::KindKey, std::shared_ptr<SessionSlot>, detail::KeyHash> sessions_;

    std::mutex outbox_locks_mutex_;
    std::unordered_map<detail::AccountKey, std::shared_ptr<AsyncMutex>, detail::KeyHash> outbox_locks_;

    mutable std::mutex oauth_clients_mutex_;
    auth::OAuthClients oauth_clients_;

    mutable std::mutex token_cache_mutex_;
    std::unordered_map<detail::KindKey, CachedToken, detail::KeyHash> token_cache_;
    AsyncMutex token_refresh_lock_;

    mutable std::mutex pim_fetched_ranges_mutex_;
    std::unordered_map<detail::AccountKey, PimRange, detail::KeyHash> pim_fetched_ranges_;
    mutable std::mutex pim_last_refresh_mutex_;
    std::unordered_map<detail::AccountKey, Clock::Monotonic, detail::KeyHash> pim_last_refresh_;
    mutable std::mutex pim_blocked_mutex_;
    std::unordered_set<detail::AccountKey, detail::KeyHash> pim_blocked_;

    std::mutex skipped_bodies_mutex_;
    std::unordered_set<detail::MessageKey, detail::KeyHash> skipped_bodies_;
};

// The engine around the opened store and the secret store. Never fails.
std::shared_ptr<SyncEngine> new_sync_engine(store::Connection connection, std::shared_ptr<auth::SecretStore> secrets,
                                            EngineOptions options);

}  // namespace ombrelin::sync
