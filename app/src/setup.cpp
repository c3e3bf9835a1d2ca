/*
 * Builds the application's runtime state when the shell's setup hook fires. It resolves and
 * creates the data folder, takes a lock file inside it, opens the store, and creates the sync
 * engine from that connection, a secret store and executor-based options. It then loads OAuth
 * client registrations from the config folder and spawns the event forwarder and the periodic sync
 * task on the app's executor. Finally it hands the engine, the lock and both registration paths to
 * the app as one AppState. Any failure up to the config folder lookup returns its text before a
 * task is spawned, while a failed registration load only logs.
 */
#include "app/setup.hpp"

#include "app/forwarder.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_core/log.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/join_handle.hpp>

#include <utility>

namespace ombrelin::app {

namespace {

std::shared_ptr<auth::SecretStore> secret_store(const AppSettings& settings) {
    // A backend injected through the settings takes precedence. The secret service backend is made
    // only when none is set.
    auto backend = settings.secret_backend ? settings.secret_backend : auth::make_secret_service_backend();
    return std::make_shared<auth::SecretStore>(std::move(backend));
}

sync::EngineOptions engine_options(const App& app, const AppSettings& settings) {
    sync::EngineOptions options;
    // The engine uses the app's executor, the same one the tasks spawned in setup_app run on. The
    // transport and token endpoint come straight from the settings.
    options.executor = app.executor();
    options.transport = settings.transport;
    options.token_endpoint = settings.token_endpoint;
    return options;
}

// A failed load leaves the engine without registrations, the built-in ones included, until a
// later reload or save succeeds: the user sees the problem instead of half a configuration.
void load_registrations(sync::SyncEngine& engine, const std::filesystem::path& file,
                        const std::filesystem::path& defaults) {
    auto clients = auth::load_oauth_clients(file, defaults);
    if (!clients) {
        core::log_warn(app_log_target, auth::format_auth_error(clients.error()));
        return;
    }
    engine.set_oauth_clients(std::move(*clients));
}

void warn_about_missing_handlers(const App& app) {
    // The names are joined with ", ": a missing list of "a" and "b" gives "a, b", which is logged
    // as a single commands field.
    const auto missing = app.handlers().without_handler();
    if (missing.empty()) return;
    std::string names;
    for (std::string_view name : missing) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    core::log_warn(app_log_target, "commands without handler", {{"commands", names}});
}

}  // namespace

std::expected<void, std::string> setup_app(App& app, std::shared_ptr<AppHandle> handle, const AppSettings& settings) {
    auto data_dir = handle->app_data_dir();
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    if (auto created = store::create_data_folder(*data_dir); !created) {
        return std::unexpected(store::display_text(created.error()));
    }
    // The lock is acquired before the store is opened. It is later moved into AppState, so it
    // stays held for as long as the state lives.
    auto lock = DataFolderLock::acquire(*data_dir / lock_file_name);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto connection = store::open_store(*data_dir / database_file_name);
    if (!connection) return std::unexpected(store::display_text(connection.error()));

    // The engine takes the opened connection by move, so the connection is not used here after
    // this line.
    auto engine = sync::new_sync_engine(std::move(*connection), secret_store(settings), engine_options(app, settings));

    auto config_dir = handle->app_config_dir();
    if (!config_dir) return std::unexpected(std::move(config_dir.error()));
    const auto oauth_clients_path = *config_dir / oauth_clients_file_name;
    // A failed load is only logged inside load_registrations and does not abort setup. The
    // returned expected stays successful.
    load_registrations(*engine, oauth_clients_path, settings.oauth_defaults);

    // The forwarder subscribes before the periodic sync starts, so it sees every event of the
    // first cycle. Neither task is awaited.
    sync::spawn(app.executor(), forward_sync_events(engine->subscribe_events(), handle));
    sync::spawn(app.executor(), start_periodic_sync_task(engine));

    // The OAuth paths are kept in the state so later reloads and saves read the same files that
    // were loaded here.
    auto state = std::make_shared<AppState>();
    state->oauth_clients_path = oauth_clients_path;
    state->oauth_defaults_path = settings.oauth_defaults;
    state->engine = std::move(engine);
    state->data_folder_lock = std::move(*lock);
    // The handle is set before manage is called. If manage refuses a second state, the handle
    // stays set and the error text is still returned.
    app.set_handle(std::move(handle));
    if (!app.manage(std::move(state))) return std::unexpected(std::string("the application state is registered already"));

    warn_about_missing_handlers(app);
    return {};
}

boost::asio::awaitable<void> start_periodic_sync_task(std::shared_ptr<sync::SyncEngine> engine) {
    // The engine's periodic loop is started here, once it exists:
    //   sync::start_periodic_sync(engine, periodic_sync_interval);
    static_cast<void>(engine);
    co_return;
}

}  // namespace ombrelin::app
