#pragma once
// Secure storage kept in memory, for tests: entries can be looked at, and any entry operation
// can be made to fail.

#include "mail_auth/secret_store.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::auth {

enum class EntryOperation { Read, Write, Delete };

class MemorySecretBackend final : public SecretBackend {
public:
    using Fault = std::function<std::optional<AuthError>(EntryOperation, const std::string& user_name)>;

    std::expected<std::optional<std::string>, AuthError> read_entry(const CredentialEntry& entry) override;
    std::expected<void, AuthError> write_entry(const CredentialEntry& entry, std::string_view text) override;
    std::expected<void, AuthError> delete_entry(const CredentialEntry& entry) override;

    // Entry texts by user name.
    std::map<std::string, std::string> entries;
    // Every operation asked for, in order, with the user name (failed ones included).
    std::vector<std::pair<EntryOperation, std::string>> calls;
    // When set and it returns an error, the operation fails with it and changes nothing.
    Fault fault;

private:
    std::optional<AuthError> injected(EntryOperation operation, const CredentialEntry& entry);
};

}  // namespace ombrelin::auth
