/*
 * Keeps secret entries in a map keyed by each entry's user_name. Every operation is first logged
 * in calls, and the optional fault callback can then make it fail before the map is touched.
 */
#include "mail_auth/memory_secret_backend.hpp"

namespace ombrelin::auth {

// The call is recorded even when the fault makes the operation fail.
std::optional<AuthError> MemorySecretBackend::injected(EntryOperation operation, const CredentialEntry& entry) {
    calls.emplace_back(operation, entry.user_name);
    return fault ? fault(operation, entry.user_name) : std::nullopt;
}

std::expected<std::optional<std::string>, AuthError> MemorySecretBackend::read_entry(const CredentialEntry& entry) {
    if (auto error = injected(EntryOperation::Read, entry)) return std::unexpected(std::move(*error));
    const auto found = entries.find(entry.user_name);
    // A missing entry is a successful read of nothing, not an error.
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

std::expected<void, AuthError> MemorySecretBackend::write_entry(const CredentialEntry& entry, std::string_view text) {
    if (auto error = injected(EntryOperation::Write, entry)) return std::unexpected(std::move(*error));
    // Writing to an existing name replaces its text.
    entries[entry.user_name] = std::string(text);
    return {};
}

std::expected<void, AuthError> MemorySecretBackend::delete_entry(const CredentialEntry& entry) {
    if (auto error = injected(EntryOperation::Delete, entry)) return std::unexpected(std::move(*error));
    // Deleting a name that is not stored still succeeds.
    entries.erase(entry.user_name);
    return {};
}

}  // namespace ombrelin::auth
