/*
 * Holds the engine's shared state for each account: OAuth clients, cached access tokens, session
 * slots, outbox locks, PIM range, refresh and blocked markers, and the set of skipped bodies. Each
 * map has its own std::mutex, so work on one kind of state never waits on another. Keys are the
 * account's UUID bytes, joined where needed by a kind byte or by a folder id and UID, and KeyHash
 * hashes them. The slot and lock getters create an entry on first use and hand out shared_ptrs, so
 * every caller with the same key shares one object.
 */
#include "mail_sync/engine.hpp"


namespace ombrelin::sync {

namespace detail {

namespace {

std::size_t hash_bytes(const std::uint8_t* bytes, std::size_t count) noexcept {
    // FNV-1a over the bytes: UUIDs are random already, this only folds them to a size_t.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    // Where size_t is 32 bits, this cast keeps only the low half of the 64-bit hash.
    return static_cast<std::size_t>(hash);
}

}  // namespace

std::size_t KeyHash::operator()(const AccountKey& key) const noexcept {
    return hash_bytes(key.bytes.data(), key.bytes.size());
}

std::size_t KeyHash::operator()(const KindKey& key) const noexcept {
    // The kind is spread by a multiplicative constant before the XOR, so different kinds for one
    // account hash apart. A kind of 0 adds nothing, and that key hashes like the bare account
    // bytes.
    return hash_bytes(key.bytes.data(), key.bytes.size()) ^ (static_cast<std::size_t>(key.kind) * 0x9E3779B97F4A7C15ull);
}

std::size_t KeyHash::operator()(const MessageKey& key) const noexcept {
    // Folder id and UID are multiplied by different constants, so swapping the two values does not
    // give the same place hash. A negative folder id simply wraps in the unsigned cast.
    const std::uint64_t place = static_cast<std::uint64_t>(key.folder_id) * 0x9E3779B97F4A7C15ull ^
                                static_cast<std::uint64_t>(key.uid) * 0xC2B2AE3D27D4EB4Full;
    return hash_bytes(key.bytes.data(), key.bytes.size()) ^ static_cast<std::size_t>(place);
}

}  // namespace detail

namespace {

detail::AccountKey key_of(const core::AccountId& account) { return {account.bytes}; }

detail::KindKey key_of(const core::AccountId& account, std::uint8_t kind) { return {account.bytes, kind}; }

}  // namespace

SyncEngine::SyncEngine(store::Connection connection, std::shared_ptr<auth::SecretStore> secrets, EngineOptions options)
    : store_(std::move(connection)), secrets_(std::move(secrets)), options_(std::move(options)) {
    // Options without a clock fall back to the process-wide system clock, so no null clock is left
    // in options_ after construction.
    if (!options_.clock) options_.clock = system_clock();
}

void SyncEngine::emit_event(core::SyncEvent event) { events_.send(std::move(event)); }

Receiver<core::SyncEvent> SyncEngine::subscribe_events() { return events_.subscribe(); }

void SyncEngine::set_oauth_clients(auth::OAuthClients clients) {
    std::lock_guard lock(oauth_clients_mutex_);
    oauth_clients_ = std::move(clients);
}

std::optional<auth::OAuthClient> SyncEngine::oauth_client_for(auth::OAuthProvider provider) const {
    std::lock_guard lock(oauth_clients_mutex_);
    const auth::OAuthClient* client = auth::oauth_client_for(oauth_clients_, provider);
    if (client == nullptr) return std::nullopt;
    return *client;
}

void SyncEngine::cache_access_token(const core::AccountId& account, TokenKind kind, const auth::Tokens& tokens) {
    // The expiry is worked out before any lock is taken.
    CachedToken entry{tokens.access_token, saturating_add(clock().monotonic_now(), tokens.expires_in)};
    std::lock_guard lock(token_cache_mutex_);
    // A new token of the same account and kind replaces the older one, so the cache keeps at most
    // one entry per pair.
    token_cache_.insert_or_assign(key_of(account, static_cast<std::uint8_t>(kind)), std::move(entry));
}

std::optional<std::string> SyncEngine::cached_access_token(const core::AccountId& account, TokenKind kind) const {
    // A cached token counts only if it outlives now plus token_margin. Because of the <= below,
    // one expiring exactly at that moment is refused as well.
    const Clock::Monotonic usable_after = clock().monotonic_now() + token_margin;
    std::lock_guard lock(token_cache_mutex_);
    const auto found = token_cache_.find(key_of(account, static_cast<std::uint8_t>(kind)));
    if (found == token_cache_.end() || found->second.expires_at <= usable_after) return std::nullopt;
    return found->second.token;
}

void SyncEngine::drop_cached_tokens(const core::AccountId& account) {
    std::lock_guard lock(token_cache_mutex_);
    // Both token kinds are erased, and erasing a key that is absent does nothing.
    for (TokenKind kind : {TokenKind::Mail, TokenKind::Graph}) {
        token_cache_.erase(key_of(account, static_cast<std::uint8_t>(kind)));
    }
}

std::shared_ptr<SessionSlot> SyncEngine::account_lock(const core::AccountId& account, SessionKind kind) {
    std::lock_guard lock(sessions_mutex_);
    // operator[] inserts an empty shared_ptr for a new key, and the next line fills it. Both
    // happen under sessions_mutex_, so two callers can never create two slots for one key.
    auto& slot = sessions_[key_of(account, static_cast<std::uint8_t>(kind))];
    if (!slot) slot = std::make_shared<SessionSlot>(options_.executor);
    return slot;
}

std::shared_ptr<AsyncMutex> SyncEngine::outbox_lock(const core::AccountId& account) {
    std::lock_guard lock(outbox_locks_mutex_);
    auto& outbox = outbox_locks_[key_of(account)];
    if (!outbox) outbox = std::make_shared<AsyncMutex>();
    return outbox;
}

std::optional<PimRange> SyncEngine::pim_fetched_range(const core::AccountId& account) const {
    std::lock_guard lock(pim_fetched_ranges_mutex_);
    const auto found = pim_fetched_ranges_.find(key_of(account));
    if (found == pim_fetched_ranges_.end()) return std::nullopt;
    return found->second;
}

void SyncEngine::set_pim_fetched_range(const core::AccountId& account, PimRange range) {
    std::lock_guard lock(pim_fetched_ranges_mutex_);
    pim_fetched_ranges_.insert_or_assign(key_of(account), range);
}

void SyncEngine::change_pim_fetched_range(const core::AccountId& account,
                                          const std::function<PimRange(const std::optional<PimRange>&)>& change) {
    std::lock_guard lock(pim_fetched_ranges_mutex_);
    const auto key = key_of(account);
    const auto found = pim_fetched_ranges_.find(key);
    const std::optional<PimRange> now =
        found == pim_fetched_ranges_.end() ? std::nullopt : std::optional<PimRange>(found->second);
    // The callback runs while pim_fetched_ranges_mutex_ is held, so reading and writing the range
    // happen as one step. The callback gets nullopt when no range exists yet, and it must not call
    // the other range methods, because the non-recursive mutex would deadlock.
    pim_fetched_ranges_.insert_or_assign(key, change(now));
}

std::optional<Clock::Monotonic> SyncEngine::pim_last_refresh(const core::AccountId& account) const {
    std::lock_guard lock(pim_last_refresh_mutex_);
    const auto found = pim_last_refresh_.find(key_of(account));
    if (found == pim_last_refresh_.end()) return std::nullopt;
    return found->second;
}

void SyncEngine::set_pim_last_refresh(const core::AccountId& account, Clock::Monotonic at) {
    std::lock_guard lock(pim_last_refresh_mutex_);
    pim_last_refresh_.insert_or_assign(key_of(account), at);
}

bool SyncEngine::pim_blocked(const core::AccountId& account) const {
    std::lock_guard lock(pim_blocked_mutex_);
    return pim_blocked_.contains(key_of(account));
}

void SyncEngine::set_pim_blocked(const core::AccountId& account, bool blocked) {
    std::lock_guard lock(pim_blocked_mutex_);
    if (blocked) {
        pim_blocked_.insert(key_of(account));
    } else {
        pim_blocked_.erase(key_of(account));
    }
}

bool SyncEngine::first_body_skip(const core::AccountId& account, std::int64_t folder_id, std::uint32_t uid) {
    std::lock_guard lock(skipped_bodies_mutex_);
    // insert reports true only the first time an account, folder and UID triple is added. Nothing
    // here removes entries, so every later call for the same message returns false.
    return skipped_bodies_.insert(detail::MessageKey{account.bytes, folder_id, uid}).second;
}

std::shared_ptr<SyncEngine> new_sync_engine(store::Connection connection, std::shared_ptr<auth::SecretStore> secrets,
                                            EngineOptions options) {
    return std::make_shared<SyncEngine>(std::move(connection), std::move(secrets), std::move(options));
}

}  // namespace ombrelin::sync
