#pragma once
// The application handle without a window: folders of the test's choosing, events kept in order.

#include "app/shell.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ombrelin::app::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;
    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

class FakeAppHandle final : public AppHandle {
public:
    using Folder = std::expected<std::filesystem::path, std::string>;

    FakeAppHandle(Folder data, Folder config) : data_(std::move(data)), config_(std::move(config)) {}

    Folder app_data_dir() const override { return data_; }
    Folder app_config_dir() const override { return config_; }
    Folder download_dir() const override { return std::unexpected(std::string("unknown path")); }

    void emit(std::string_view event, std::string_view json_payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(EmittedEvent{std::string(event), std::string(json_payload)});
        changed_.notify_all();
    }
    void show_main_window() override {}
    std::expected<void, std::string> open_url(std::string_view) override { return {}; }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits until `count` events have arrived or `limit` has passed (a guard against a hang,
    // not a measurement); the events so far.
    std::vector<EmittedEvent> wait_for_events(std::size_t count,
                                              std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    Folder data_;
    Folder config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
};

}  // namespace ombrelin::app::testing
