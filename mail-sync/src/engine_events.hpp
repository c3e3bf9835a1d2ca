#pragma once
// Events the engine's own steps emit.

#include <mail_core/sync_event.hpp>

#include <cstdint>

namespace ombrelin::sync {

inline core::SyncEvent messages_changed(const core::AccountId& account, std::int64_t folder) {
    return core::SyncEvent(core::sync_event::MessagesChanged{account, folder});
}

}  // namespace ombrelin::sync
