#pragma once
// Events the engine's own steps emit, built outside the coroutines that send them (GCC 12
// mishandles braced temporaries inside coroutine bodies).

#include <mail_core/error.hpp>
#include <mail_core/sync_event.hpp>

#include <cstdint>
#include <optional>

namespace ombrelin::sync {

inline core::SyncEvent messages_changed(const core::AccountId& account, std::optional<std::int64_t> folder) {
    return core::SyncEvent(core::sync_event::MessagesChanged{account, folder});
}

inline core::SyncEvent folders_changed(const core::AccountId& account) {
    return core::SyncEvent(core::sync_event::FoldersChanged{account});
}

inline core::SyncEvent sync_started(const core::AccountId& account) {
    return core::SyncEvent(core::sync_event::SyncStarted{account});
}

inline core::SyncEvent sync_finished(const core::AccountId& account) {
    return core::SyncEvent(core::sync_event::SyncFinished{account});
}

// The error's text, and whether the server refused the account's credentials.
inline core::SyncEvent sync_failed(const core::AccountId& account, const core::CoreError& error) {
    return core::SyncEvent(core::sync_event::SyncFailed{account, core::fmt_core_error(error),
                                                        error.kind == core::CoreErrorKind::Auth});
}

inline core::SyncEvent queue_changed() { return core::SyncEvent(core::sync_event::QueueChanged{}); }

inline core::SyncEvent sent(const core::AccountId& account) { return core::SyncEvent(core::sync_event::Sent{account}); }

inline core::SyncEvent send_failed(const core::AccountId& account, const core::CoreError& error) {
    return core::SyncEvent(core::sync_event::SendFailed{account, core::fmt_core_error(error)});
}

}  // namespace ombrelin::sync
