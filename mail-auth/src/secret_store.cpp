/*
 * Stores each account's Secret as JSON under the account id through a SecretBackend, splitting
 * JSON longer than secret_part_chars into numbered part entries. The public secret methods take
 * the mutex and go through read, write and remove, which first turn the key into a CredentialEntry
 * and check its name lengths; write also checks the text's UTF-16 size. The main entry holds
 * either the whole secret or {"parts":N}, and load_secret tells them apart by trying the secret
 * form first.
 */
#include "mail_auth/secret_store.hpp"

#include "mail_core/unicode.hpp"

#include <vector>

namespace ombrelin::auth {

namespace {

// Both limits are compared with the byte size of the UTF-8 names built in credential_entry.
constexpr std::size_t user_name_limit = 513;
constexpr std::size_t target_name_limit = 32767;

AuthError over_limit(std::string_view attribute, std::size_t limit) {
    return AuthError::credential_store("Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                                       std::to_string(limit) + " chars");
}

// Counts UTF-16 code units, two for a code point above 0xFFFF and one otherwise, then doubles
// them. For example, "a€😀" is 1 + 1 + 2 = 4 units, 8 bytes.
std::size_t utf16_bytes(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        units += core::next_code_point(text, pos) > 0xFFFF ? 2u : 1u;
    }
    return 2 * units;
}

// Cuts text into slices of at most `chars` code points, never inside a character.
std::vector<std::string_view> slices_of(std::string_view text, std::size_t chars) {
    // "abcde" with chars 2 gives "ab", "cd", "e". "abcd" gives no empty trailing slice, and empty
    // text gives no slices at all.
    std::vector<std::string_view> slices;
    std::size_t start = 0;
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size()) {
        core::next_code_point(text, pos);
        if (++count == chars) {
            slices.push_back(text.substr(start, pos - start));
            start = pos;
            count = 0;
        }
    }
    if (start < text.size()) slices.push_back(text.substr(start));
    return slices;
}

// Part n of key is stored under "key#n", counting from 1.
std::string part_name(const std::string& key, std::uint64_t n) { return key + "#" + std::to_string(n); }

}  // namespace

std::expected<CredentialEntry, AuthError> credential_entry(std::string_view user_name) {
    // The target name is the user name followed by "." and secret_service_name.
    CredentialEntry entry{std::string(user_name), std::string(user_name) + "." + std::string(secret_service_name)};
    if (entry.user_name.size() > user_name_limit) return std::unexpected(over_limit("user", user_name_limit));
    if (entry.target_name.size() > target_name_limit) return std::unexpected(over_limit("target", target_name_limit));
    return entry;
}

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend) : backend_(std::move(backend)) {}

std::expected<std::optional<std::string>, AuthError> SecretStore::read(std::string_view user_name) {
    auto entry = credential_entry(user_name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return backend_->read_entry(*entry);
}

std::expected<void, AuthError> SecretStore::write(std::string_view user_name, std::string_view text) {
    auto entry = credential_entry(user_name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (utf16_bytes(text) > secret_entry_limit_bytes) {
        return std::unexpected(over_limit("password encoded as UTF-16", secret_entry_limit_bytes));
    }
    return backend_->write_entry(*entry, text);
}

std::expected<void, AuthError> SecretStore::remove(std::string_view user_name) {
    auto entry = credential_entry(user_name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return backend_->delete_entry(*entry);
}

std::expected<void, AuthError> SecretStore::store_secret(const core::AccountId& account, const Secret& secret) {
    const std::lock_guard lock(mutex_);
    const std::string json = write_secret_json(secret);
    const std::string key = core::to_string(account);
    // Old entries, including every part of a split secret, are removed first, so a shorter new
    // secret leaves no stale parts behind. If a later write fails, the account then has no secret
    // at all.
    if (auto removed = delete_unlocked(key); !removed) return removed;
    // A JSON text of at most secret_part_chars code points is written whole under the key.
    if (core::char_count(json) <= secret_part_chars) return write(key, json);
    // Parts first, the main entry last: a main entry that names N parts only exists once all
    // of them do.
    const auto slices = slices_of(json, secret_part_chars);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Parts are numbered from 1. If a write fails midway, the main entry is never written, so
        // load_secret reports no credentials instead of reading a partial secret.
        if (auto written = write(part_name(key, i + 1), slices[i]); !written) return written;
    }
    return write(key, write_parts_json(slices.size()));
}

std::expected<Secret, AuthError> SecretStore::load_secret(const core::AccountId& account) {
    const std::lock_guard lock(mutex_);
    const std::string key = core::to_string(account);
    auto main = read(key);
    if (!main) return std::unexpected(std::move(main.error()));
    if (!*main) return std::unexpected(AuthError::no_credentials());
    // A main entry that parses as a secret is used directly. Only otherwise is it read as a part
    // count, and that reading's error is the one reported when both fail.
    if (auto whole = read_secret_json(**main)) return std::move(*whole);
    auto parts = read_parts_json(**main);
    if (!parts) return std::unexpected(AuthError::credential_store(std::move(parts.error())));
    std::string joined;
    // Parts are joined in order 1..N. A count of 0 joins nothing, and the empty text then fails as
    // a secret.
    for (std::uint64_t i = 1; i <= *parts; ++i) {
        auto part = read(part_name(key, i));
        if (!part) return std::unexpected(std::move(part.error()));
        if (!*part) return std::unexpected(AuthError::credential_store("secret part missing"));
        joined += **part;
    }
    auto secret = read_secret_json(joined);
    if (!secret) return std::unexpected(AuthError::credential_store(std::move(secret.error())));
    return std::move(*secret);
}

std::expected<void, AuthError> SecretStore::delete_secret(const core::AccountId& account) {
    const std::lock_guard lock(mutex_);
    return delete_unlocked(core::to_string(account));
}

// Callers hold the mutex. Parts are removed only when the main entry reads as a part count; a main
// entry that is absent or holds a whole secret goes straight to removing the key.
std::expected<void, AuthError> SecretStore::delete_unlocked(const std::string& key) {
    auto main = read(key);
    if (!main) return std::unexpected(std::move(main.error()));
    if (*main) {
        if (auto parts = read_parts_json(**main)) {
            // Parts before the main entry, so that a failure leaves the main entry to try again.
            for (std::uint64_t i = 1; i <= *parts; ++i) {
                if (auto removed = remove(part_name(key, i)); !removed) return removed;
            }
        }
    }
    return remove(key);
}

}  // namespace ombrelin::auth
