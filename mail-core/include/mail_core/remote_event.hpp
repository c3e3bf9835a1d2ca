#pragma once
// Turning an event as a calendar provider returns it into one the cache stores.

#include "mail_core/calendar.hpp"

#include <cstdint>
#include <utility>

namespace ombrelin::core {

// The event to store: local id 0, the given calendar and account, everything else from the
// provider's event.
inline Event into_event(RemoteEvent remote, std::int64_t calendar_id, const AccountId& account_id) {
    Event event;
    static_cast<RemoteEvent&>(event) = std::move(remote);
    event.calendar_id = calendar_id;
    event.account_id = account_id;
    return event;
}

}  // namespace ombrelin::core
