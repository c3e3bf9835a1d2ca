#pragma once
// The set-up hook: everything the back end needs for the life of the process, built once when
// the shell's event loop is ready, in a fixed order: the data folder, its lock, the store, the
// secret store, the engine, the OAuth registrations, the event forwarder, the periodic sync,
// and the application state.

#include "app/dispatcher.hpp"
#include "app/shell.hpp"

#include <mail_auth/oauth_clients.hpp>
#include <mail_auth/secret_store.hpp>
#include <mail_auth/token_endpoint.hpp>
#include <mail_proto/transport.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ombrelin::sync {
class SyncEngine;
}

namespace ombrelin::app {

// What the set-up hook and start-up take from outside. The defaults are the production values;
// only tests (and the test build of the program) replace them, never an environment variable.
struct AppSettings {
    // Time limits and TLS trust of every IMAP connection.
    proto::TransportOptions transport;
    // The providers' token endpoints and their trust anchors.
    auth::TokenEndpointSettings token_endpoint;
    // Where account secrets are kept; null: the desktop's Secret Service.
    std::shared_ptr<auth::SecretBackend> secret_backend;
    // The built-in OAuth registrations laid under the user's oauth-clients.toml.
    std::filesystem::path oauth_defaults = auth::builtin_oauth_clients_path();
    // The stack of the thread that builds the shell configuration: the builder is one very
    // large routine.
    std::size_t configuration_stack_bytes = std::size_t{8} << 20;
};

inline constexpr std::string_view database_file_name = "ombrelin.db";
inline constexpr std::string_view lock_file_name = "ombrelin.lock";
inline constexpr std::string_view oauth_clients_file_name = "oauth-clients.toml";
inline constexpr auto periodic_sync_interval = std::chrono::seconds(120);
// The log target of start-up.
inline constexpr std::string_view app_log_target = "app";

// The hook: builds the state and registers it with `app`. A failure of the folders or the store
// is returned as its text and leaves nothing registered, running or locked.
std::expected<void, std::string> setup_app(App& app, std::shared_ptr<AppHandle> handle, const AppSettings& settings);

// The task that starts the engine's periodic loop (one cycle at once, then one every 120 s
// after the end of the previous one) and ends.
boost::asio::awaitable<void> start_periodic_sync_task(std::shared_ptr<sync::SyncEngine> engine);

}  // namespace ombrelin::app
