#pragma once
// Account secrets in the platform's secure storage. Each secret is one entry named after the
// account id; a secret whose JSON is longer than 1000 characters is spread over part entries
// "<id>#1" ... "<id>#N" and the main entry then holds {"parts":N}.

#include "mail_auth/auth_error.hpp"
#include "mail_auth/secret.hpp"
#include "mail_core/uuid.hpp"

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::auth {

// Every entry belongs to this service; its target name is "<user name>.<service>".
inline constexpr std::string_view secret_service_name = "Ombrelin";

// Characters (code points) of secret JSON per entry.
inline constexpr std::size_t secret_part_chars = 1000;

// Largest entry text, counted in bytes of its UTF-16 form.
inline constexpr std::size_t secret_entry_limit_bytes = 2560;

struct CredentialEntry {
    std::string user_name;
    std::string target_name;
};

// The entry for a user name, checked against the storage limits of a credential.
std::expected<CredentialEntry, AuthError> credential_entry(std::string_view user_name);

// Where entries are really kept. Failures are AuthError::CredentialStore with the storage's
// text; "Couldn't access platform secure storage: ..." when the storage cannot be reached.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // The entry's text, or none when no such entry exists.
    virtual std::expected<std::optional<std::string>, AuthError> read_entry(const CredentialEntry& entry) = 0;
    // Creates the entry or replaces the one with the same target name.
    virtual std::expected<void, AuthError> write_entry(const CredentialEntry& entry, std::string_view text) = 0;
    // Removes the entry; succeeds also when there is none.
    virtual std::expected<void, AuthError> delete_entry(const CredentialEntry& entry) = 0;
};

// The one secret store of the process, shared by every task. One mutex serialises the three
// operations, so a concurrent load never sees a secret half-rewritten.
class SecretStore {
public:
    explicit SecretStore(std::shared_ptr<SecretBackend> backend);

    std::expected<void, AuthError> store_secret(const core::AccountId& account, const Secret& secret);
    // AuthError::NoCredentials when the account has no main entry.
    std::expected<Secret, AuthError> load_secret(const core::AccountId& account);
    std::expected<void, AuthError> delete_secret(const core::AccountId& account);

private:
    std::expected<void, AuthError> delete_unlocked(const std::string& key);
    std::expected<std::optional<std::string>, AuthError> read(std::string_view user_name);
    std::expected<void, AuthError> write(std::string_view user_name, std::string_view text);
    std::expected<void, AuthError> remove(std::string_view user_name);

    std::mutex mutex_;
    std::shared_ptr<SecretBackend> backend_;
};

// The Secret Service of the desktop session (the system keyring), through libsecret.
std::shared_ptr<SecretBackend> make_secret_service_backend();

}  // namespace ombrelin::auth
