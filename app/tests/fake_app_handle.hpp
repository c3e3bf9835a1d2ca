#pragma once
// The application handle without a window: folders of the test's choosing, events kept in order.

#include "app/shell.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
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
    // Stands in for the desktop's handler of a URL: a fake browser.
    using Opener = std::function<std::expected<void, std::string>(std::string_view url)>;

    FakeAppHandle(Folder data, Folder config, Folder downloads = std::unexpected(std::string("unknown path")))
        : data_(std::move(data)), config_(std::move(config)), downloads_(std::move(downloads)) {}

    Folder app_data_dir() const override { return data_; }
    Folder app_config_dir() const override { return config_; }
    Folder download_dir() const override {
        std::lock_guard lock(mutex_);
        return downloads_;
    }

    void emit(std::string_view event, std::string_view json_payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(EmittedEvent{std::string(event), std::string(json_payload)});
        changed_.notify_all();
    }
    void show_main_window() override { ++main_window_shown_; }
    std::expected<void, std::string> open_url(std::string_view url) override {
        return opener_ ? opener_(url) : std::expected<void, std::string>();
    }

    void set_download_dir(Folder downloads) {
        std::lock_guard lock(mutex_);
        downloads_ = std::move(downloads);
    }
    // Set before the handle is used.
    void set_opener(Opener opener) { opener_ = std::move(opener); }
    // How often the window "main" was brought to the front.
    int main_window_shown() const { return main_window_shown_; }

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
    Folder downloads_;
    Opener opener_;
    std::atomic<int> main_window_shown_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
};

}  // namespace ombrelin::app::testing
