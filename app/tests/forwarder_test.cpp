// Engine events on their way to the page.

#include "app/forwarder.hpp"

#include "fake_app_handle.hpp"

#include <mail_sync/engine.hpp>
#include <mail_sync/join_handle.hpp>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ombrelin::app {
namespace {

const core::AccountId account = core::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e").value();

core::SyncEvent folder_changed(std::int64_t folder) { return core::sync_event::MessagesChanged{account, folder}; }

// 300 events sent while the forwarder is not yet running: the page gets the newest 256 in order,
// and nothing tells it that 44 were lost. Closing the broadcast ends the task.
TEST(Forwarder, EmitsWhatTheBroadcastKeptInOrderAndEndsWhenItCloses) {
    auto events = std::make_unique<sync::Broadcast<core::SyncEvent>>(sync::event_capacity);
    auto receiver = events->subscribe();
    for (std::int64_t i = 1; i <= 300; ++i) events->send(folder_changed(i));

    auto handle = std::make_shared<testing::FakeAppHandle>(std::filesystem::path("/nowhere"),
                                                           std::filesystem::path("/nowhere"));
    boost::asio::io_context io;
    auto task = sync::spawn(io.get_executor(), forward_sync_events(std::move(receiver), handle));
    io.poll();

    const auto emitted = handle->events();
    ASSERT_EQ(emitted.size(), 256u);
    EXPECT_EQ(emitted.front(), (testing::EmittedEvent{
                                   "sync", R"({"type":"messages_changed","account":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                                           R"("folder":45})"}));
    for (std::size_t i = 0; i < emitted.size(); ++i) {
        EXPECT_EQ(emitted[i].payload, core::write_json(folder_changed(static_cast<std::int64_t>(45 + i))));
    }
    EXPECT_FALSE(task.finished());

    events->send(core::sync_event::QueueChanged{});
    events.reset();
    io.restart();
    io.poll();
    EXPECT_TRUE(task.finished());
    ASSERT_EQ(handle->events().size(), 257u);
    EXPECT_EQ(handle->events().back().payload, R"({"type":"queue_changed"})");
}

}  // namespace
}  // namespace ombrelin::app
