#pragma once
// The one application state of the process, registered by the set-up hook and handed to every
// command that takes `state`.

#include "app/data_folder_lock.hpp"

#include <mail_auth/sign_in_cancel.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrelin::sync {
class SyncEngine;
}

namespace ombrelin::app {

// The cancel signal of the browser sign-in that is waiting, if one is. A plain lock, held only
// while the sender is put in or taken out.
class SignInCancelSlot {
public:
    // Keeps the sender of a sign-in that begins; a sender left by an earlier one is dropped.
    void put(auth::SignInCancelSender sender);
    // Takes the sender out; none when no sign-in is waiting.
    std::optional<auth::SignInCancelSender> take();

private:
    std::mutex mutex_;
    std::optional<auth::SignInCancelSender> sender_;
};

// Never replaced while the process runs; the paths and the engine never change once registered.
struct AppState {
    // The user's oauth-clients.toml in the configuration folder; it may not exist.
    std::filesystem::path oauth_clients_path;
    // The built-in registrations beside the program, laid under the user's file on every load.
    std::filesystem::path oauth_defaults_path;
    std::shared_ptr<sync::SyncEngine> engine;
    SignInCancelSlot sign_in_cancel;
    // Held for as long as the store is open.
    DataFolderLock data_folder_lock;
};

}  // namespace ombrelin::app
