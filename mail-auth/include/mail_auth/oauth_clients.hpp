#pragma once
// OAuth app registrations: the defaults shipped beside the program, laid under the user's
// oauth-clients.toml, and the writer that the save command uses.

#include "mail_auth/auth_error.hpp"
#include "mail_core/account.hpp"
#include "mail_core/provider.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::auth {

enum class OAuthProvider { Google, Microsoft };

struct OAuthClient {
    std::string client_id;
    std::optional<std::string> client_secret;
    std::optional<std::string> tenant;
    friend bool operator==(const OAuthClient&, const OAuthClient&) = default;
};

struct OAuthClients {
    std::optional<OAuthClient> google;
    std::optional<OAuthClient> microsoft;
    friend bool operator==(const OAuthClients&, const OAuthClients&) = default;
};

// Google for gmail, Microsoft for microsoft; none for the providers without browser sign-in.
std::optional<OAuthProvider> oauth_provider_for(core::Provider provider);

// Reads registrations from TOML text; the error detail is the reader's description of the fault.
std::expected<OAuthClients, AuthError> parse_oauth_clients(std::string_view toml_text);

// The defaults file installed beside the program: "oauth-clients.defaults.toml" in the folder of
// the running executable. It has the layout of oauth-clients.toml ([google] with client_id and
// client_secret, [microsoft] with client_id and tenant); its values are the program's own app
// registrations, supplied at packaging time and never kept in the source tree.
std::filesystem::path builtin_oauth_clients_path();

// The shipped registrations. A missing defaults file means none, silently; an unreadable one is
// logged as a warning and also gives none.
OAuthClients load_builtin_oauth_clients(const std::filesystem::path& defaults_file);

// The user's file alone; a missing file (or folder) gives the empty registrations.
std::expected<OAuthClients, AuthError> read_oauth_clients(const std::filesystem::path& file);

// Per provider: the file's entry when its client id is not blank, else the whole built-in entry
// when that one's is not blank, else what the file had.
OAuthClients merge_oauth_clients(OAuthClients from_file, const OAuthClients& builtin);

// The user's file laid over the defaults; a broken user file fails the whole load.
std::expected<OAuthClients, AuthError> load_oauth_clients(const std::filesystem::path& file,
                                                          const std::filesystem::path& defaults_file);

// The provider's entry when present and its client id is not blank (returned untrimmed).
const OAuthClient* oauth_client_for(const OAuthClients& clients, OAuthProvider provider);

void set_oauth_client_entry(OAuthClients& clients, OAuthProvider provider, OAuthClient client);

// The whole file anew: header, then [google] and [microsoft] as present. Written with mode 0600
// to a temporary file in the same folder that then replaces the old file, so that a crash never
// leaves a half-written file behind.
std::expected<void, AuthError> write_oauth_clients(const OAuthClients& clients, const std::filesystem::path& file);

// The header that starts every written file.
extern const std::string_view oauth_clients_file_header;

// The save command's body: checks the arguments, rewrites the user's file with the new entry and
// returns the new merged registrations for the engine, or the text the command fails with.
std::expected<OAuthClients, std::string> save_oauth_client(const std::filesystem::path& file,
                                                           const std::filesystem::path& defaults_file,
                                                           core::Provider provider, std::string_view client_id,
                                                           std::optional<std::string_view> client_secret,
                                                           std::optional<std::string_view> tenant);

using core::provider_label;

}  // namespace ombrelin::auth
