/*
 * Loads, merges and saves the OAuth client registrations kept in a TOML file. The user's file is
 * read first, and a missing file counts as no registrations. Built-in registrations come from a
 * defaults file beside the executable; when that file is unreadable, the problem is logged and the
 * file is ignored. When merging, a file entry with a non-blank client_id wins; otherwise the
 * built-in entry is used if it has one. save_oauth_client checks its input, replaces one
 * provider's entry in the file, writes it privately and atomically, and returns the merged view.
 */
#include "mail_auth/oauth_clients.hpp"

#include "file_io.hpp"
#include "oauth_clients_toml.hpp"
#include "mail_core/log.hpp"
#include "mail_core/unicode.hpp"

namespace ombrelin::auth {

namespace {

bool is_blank(std::string_view text) { return core::trim_white_space(text).empty(); }

// An entry whose client_id is blank counts as absent for merging and for lookup.
bool has_usable_id(const std::optional<OAuthClient>& client) {
    return client.has_value() && !is_blank(client->client_id);
}

// The first provider value selects its own slot, and every other value selects the second slot.
std::optional<OAuthClient>& entry(OAuthClients& clients, OAuthProvider provider) {
    return provider == OAuthProvider::Google ? clients.google : clients.microsoft;
}

const std::optional<OAuthClient>& entry(const OAuthClients& clients, OAuthProvider provider) {
    return provider == OAuthProvider::Google ? clients.google : clients.microsoft;
}

// The built-in entry replaces the whole file entry, secret and tenant included. Example: a file
// client_id of "  " with a built-in id of "abc" gives the built-in entry.
void merge_entry(std::optional<OAuthClient>& from_file, const std::optional<OAuthClient>& builtin) {
    if (has_usable_id(from_file)) return;
    if (has_usable_id(builtin)) from_file = builtin;
}

// Example: " x " gives "x", while "  " or no text gives none.
std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

// Written at the top of the file on every save, ahead of the TOML.
const std::string_view oauth_clients_file_header =
    "# Ombrelin: OAuth app registrations (no passwords or tokens in here).\n"
    "# Tokens are stored in the system keyring, not in this file.\n"
    "\n";

// Only two core providers have a browser sign-in, and every other one maps to none.
std::optional<OAuthProvider> oauth_provider_for(core::Provider provider) {
    switch (provider) {
        case core::Provider::gmail: return OAuthProvider::Google;
        case core::Provider::microsoft: return OAuthProvider::Microsoft;
        default: return std::nullopt;
    }
}

// Parse errors become oauth_config errors with no file path in front.
std::expected<OAuthClients, AuthError> parse_oauth_clients(std::string_view toml_text) {
    auto clients = parse_oauth_clients_toml(toml_text);
    if (!clients) return std::unexpected(AuthError::oauth_config(std::move(clients.error())));
    return std::move(*clients);
}

std::filesystem::path builtin_oauth_clients_path() {
    std::error_code error;
    // On failure, read_symlink returns an empty path. The result is then the bare file name,
    // resolved against the working directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return program.parent_path() / "oauth-clients.defaults.toml";
}

// A missing defaults file quietly yields no registrations. Any other read or parse failure is
// logged as a warning and also yields none, so this call never fails.
OAuthClients load_builtin_oauth_clients(const std::filesystem::path& defaults_file) {
    // The shipped registrations are a packaging setting kept outside the source tree; a build
    // without them simply has none.
    auto text = read_text_file(defaults_file);
    std::expected<OAuthClients, AuthError> clients;
    if (!text) {
        if (text.error().missing) return {};
        clients = std::unexpected(AuthError::oauth_config(defaults_file.string() + ": " + text.error().message));
    } else {
        clients = parse_oauth_clients(*text);
    }
    if (!clients) {
        core::log_warn("mail_auth", "built-in OAuth clients unreadable: " + format_auth_error(clients.error()));
        return {};
    }
    return std::move(*clients);
}

// Unlike the defaults, only a missing file is tolerated here. Other failures are returned with the
// file's path in front.
std::expected<OAuthClients, AuthError> read_oauth_clients(const std::filesystem::path& file) {
    auto text = read_text_file(file);
    if (!text) {
        if (text.error().missing) return OAuthClients{};
        return std::unexpected(AuthError::oauth_config(file.string() + ": " + text.error().message));
    }
    auto clients = parse_oauth_clients_toml(*text);
    if (!clients) return std::unexpected(AuthError::oauth_config(file.string() + ": " + clients.error()));
    return std::move(*clients);
}

OAuthClients merge_oauth_clients(OAuthClients from_file, const OAuthClients& builtin) {
    merge_entry(from_file.google, builtin.google);
    merge_entry(from_file.microsoft, builtin.microsoft);
    return from_file;
}

// An error in the user's file is returned, while trouble with the defaults never is.
std::expected<OAuthClients, AuthError> load_oauth_clients(const std::filesystem::path& file,
                                                          const std::filesystem::path& defaults_file) {
    auto from_file = read_oauth_clients(file);
    if (!from_file) return std::unexpected(std::move(from_file.error()));
    return merge_oauth_clients(std::move(*from_file), load_builtin_oauth_clients(defaults_file));
}

// The pointer refers into clients and stays valid only while that object and its slot are
// unchanged.
const OAuthClient* oauth_client_for(const OAuthClients& clients, OAuthProvider provider) {
    const auto& selected = entry(clients, provider);
    return has_usable_id(selected) ? &*selected : nullptr;
}

// Replaces the provider's whole entry, leaving the other provider's entry as it was.
void set_oauth_client_entry(OAuthClients& clients, OAuthProvider provider, OAuthClient client) {
    entry(clients, provider) = std::move(client);
}

std::expected<void, AuthError> write_oauth_clients(const OAuthClients& clients, const std::filesystem::path& file) {
    std::string text(oauth_clients_file_header);
    text += write_oauth_clients_toml(clients);
    // The folder holds client secrets: the owner's alone, like the file.
    if (file.has_parent_path()) {
        // The folder error carries the system's text without the path.
        if (auto created = create_private_folder(file.parent_path()); !created) {
            return std::unexpected(AuthError::oauth_config(std::move(created.error())));
        }
    }
    auto written = replace_file_privately(file, text);
    if (!written) return std::unexpected(AuthError::oauth_config(file.string() + ": " + written.error()));
    return {};
}

// Reads the current file so that the other provider's entry survives the save. The file written
// holds only the file's own entries, while the value returned also includes the built-in ones.
// Error messages are user-facing texts.
std::expected<OAuthClients, std::string> save_oauth_client(const std::filesystem::path& file,
                                                           const std::filesystem::path& defaults_file,
                                                           core::Provider provider, std::string_view client_id,
                                                           std::optional<std::string_view> client_secret,
                                                           std::optional<std::string_view> tenant) {
    const auto oauth_provider = oauth_provider_for(provider);
    if (!oauth_provider) return std::unexpected(std::string(provider_label(provider)) + " unterstützt keine Browser-Anmeldung.");
    const std::string_view trimmed_id = core::trim_white_space(client_id);
    if (trimmed_id.empty()) return std::unexpected(std::string("Bitte eine Client-ID eintragen."));
    auto clients = read_oauth_clients(file);
    if (!clients) return std::unexpected(format_auth_error(clients.error()));
    set_oauth_client_entry(*clients, *oauth_provider,
                           OAuthClient{std::string(trimmed_id), trimmed_or_none(client_secret), trimmed_or_none(tenant)});
    auto written = write_oauth_clients(*clients, file);
    if (!written) return std::unexpected(format_auth_error(written.error()));
    return merge_oauth_clients(std::move(*clients), load_builtin_oauth_clients(defaults_file));
}

}  // namespace ombrelin::auth
