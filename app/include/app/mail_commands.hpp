#pragma once
// The handlers of the mail and account commands, and the parts of them that have a name of their
// own: the attachment list of an opened message, the cleaning of a saved attachment's name, the
// MIME type of an attached file, and the browser sign-in with the registration of its account.

#include "app/app_state.hpp"
#include "app/command_handlers.hpp"
#include "app/shell.hpp"

#include "app_bridge/results.hpp"

#include <mail_auth/oauth_clients.hpp>
#include <mail_auth/token_endpoint.hpp>
#include <mail_core/account.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/attachments.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::app {

// Registers the 28 mail and account commands.
void register_mail_commands(CommandHandlers& handlers);

// The attachments the front end lists: every stored row in order, except parts that are shown
// inside the document (inline with a content id); a row without a name is "Anhang".
std::vector<AttachmentInfo> build_attachment_infos(std::span<const store::StoredAttachment> rows);

// A file name that is safe to create in the Downloads folder: "\\ / : * ? \" < > |", controls and
// U+007F to U+009F become "_", and so does each leading "." (no hidden file, no "." or "..");
// empty or blank is "Anhang".
std::string sanitize_attachment_file_name(std::string_view name);

// The MIME type declared for an attached file, by the extension of its last path component.
std::string_view mime_type_for_extension(std::string_view path);

// The registrations of oauth-clients.toml laid over the built-in ones, handed to the engine; the
// load error's English text when the file cannot be read (the engine keeps what it had).
std::expected<auth::OAuthClients, std::string> reload_oauth_clients(AppState& state);

// The whole browser sign-in of a Google or Microsoft account: the account's id, or the text the
// user sees. Writes no log line.
boost::asio::awaitable<std::expected<core::AccountId, std::string>> run_browser_sign_in(
    std::shared_ptr<AppHandle> handle, std::shared_ptr<AppState> state, core::Provider provider, std::string email,
    std::optional<std::string> name);

// After the code exchange: checks the ID token against the entered (trimmed) address, reuses the
// OAuth account of that address or builds a new one, and registers it with the engine.
boost::asio::awaitable<std::expected<core::AccountId, std::string>> complete_sign_in(
    std::shared_ptr<AppState> state, core::Provider provider, std::string entered, std::optional<std::string> name,
    auth::Tokens tokens);

}  // namespace ombrelin::app
