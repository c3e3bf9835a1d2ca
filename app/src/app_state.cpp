/*
 * A mutex-guarded slot for one sign-in cancel sender: put replaces it, take empties it.
 */
#include "app/app_state.hpp"

#include <utility>

namespace ombrelin::app {

void SignInCancelSlot::put(auth::SignInCancelSender sender) {
    // Declared before the lock, so the replaced sender is destroyed only after the mutex is
    // unlocked.
    std::optional<auth::SignInCancelSender> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::exchange(sender_, std::move(sender));
}

std::optional<auth::SignInCancelSender> SignInCancelSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sender_, std::nullopt);
}

}  // namespace ombrelin::app
