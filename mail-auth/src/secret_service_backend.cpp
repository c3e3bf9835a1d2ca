// Entries in the desktop's Secret Service (gnome-keyring, KWallet, ...), reached through
// libsecret over the session bus. Each entry is one password item in the default collection,
// found again by its target name.
#include "mail_auth/secret_store.hpp"

#include "mail_core/unicode.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>

namespace ombrelin::auth {

namespace {

// The schema is static, so the pointer handed to every libsecret call stays valid for the life of
// the program. Items carry target, service and user attributes, but lookups and clears match on
// target alone. The nullptr-named entry ends the attribute list.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "org.ombrelin.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// A failure that means nobody answers on the bus (no session bus, no Secret Service on it) is
// told apart from the service refusing or failing an operation.
bool is_unreachable(const GError* error) {
    // Any I/O or process-spawn error counts as unreachable, as do the bus errors listed below.
    // Every other domain and code is treated as the service failing.
    if (error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) return true;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_ADDRESS_IN_USE:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            return true;
        default:
            return false;
    }
}

// Takes ownership of error: its message is copied and the kind decided before g_error_free, so the
// error must not be used after this call.
AuthError storage_failure(GError* error) {
    std::string text = error->message != nullptr ? error->message : "unknown error";
    const bool unreachable = is_unreachable(error);
    g_error_free(error);
    return AuthError::credential_store(
        (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + text);
}

class SecretServiceBackend final : public SecretBackend {
public:
    std::expected<std::optional<std::string>, AuthError> read_entry(const CredentialEntry& entry) override {
        GError* error = nullptr;
        gchar* text = secret_password_lookup_sync(credential_schema(), nullptr, &error, "target",
                                                  entry.target_name.c_str(), nullptr);
        // error is checked first. A null result with no error means no item matches, which is not
        // a failure.
        if (error != nullptr) return std::unexpected(storage_failure(error));
        if (text == nullptr) return std::nullopt;
        std::string copy(text);
        secret_password_free(text);  // overwrites the library's copy before freeing it
        // The UTF-8 check runs after the library's buffer is freed, so that buffer is released
        // even when the error is returned.
        if (!core::is_valid_utf8(copy)) return std::unexpected(AuthError::credential_store("Data is not UTF-8 encoded"));
        return copy;
    }

    std::expected<void, AuthError> write_entry(const CredentialEntry& entry, std::string_view text) override {
        // The view may not end in a NUL, so it is copied to get a C string. The copy is zeroed
        // right after the call, whether or not the call succeeded.
        std::string value(text);
        GError* error = nullptr;
        // The target name doubles as the item's label. The service attribute comes from a
        // temporary string that lives until the end of this call.
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, entry.target_name.c_str(),
                                   value.c_str(), nullptr, &error, "target", entry.target_name.c_str(), "service",
                                   std::string(secret_service_name).c_str(), "user", entry.user_name.c_str(), nullptr);
        explicit_bzero(value.data(), value.size());
        if (error != nullptr) return std::unexpected(storage_failure(error));
        return {};
    }

    std::expected<void, AuthError> delete_entry(const CredentialEntry& entry) override {
        GError* error = nullptr;
        // Only an error fails here. The call's result, whether anything was removed, is ignored,
        // so clearing an absent item succeeds.
        secret_password_clear_sync(credential_schema(), nullptr, &error, "target", entry.target_name.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(storage_failure(error));
        return {};
    }
};

}  // namespace

std::shared_ptr<SecretBackend> make_secret_service_backend() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace ombrelin::auth
