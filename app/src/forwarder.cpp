/*
 * Forwards each sync event from the channel to the app as JSON under sync_event_name, and finishes
 * once the receiver reports Closed.
 */
#include "app/forwarder.hpp"

#include <mail_core/json_writer.hpp>

#include <variant>

namespace ombrelin::app {

boost::asio::awaitable<void> forward_sync_events(sync::Receiver<core::SyncEvent> events,
                                                 std::shared_ptr<AppHandle> app) {
    for (;;) {
        auto received = co_await events.recv();
        if (std::holds_alternative<sync::Closed>(received)) co_return;
        if (const auto* event = std::get_if<core::SyncEvent>(&received)) {
            app->emit(sync_event_name, core::write_json(*event));
        }
    }
}

}  // namespace ombrelin::app
