#pragma once
// The one first-in first-out road from any thread to the main thread: answers to the page's calls,
// events for the page and requests to raise the window travel here as plain data, and the main
// thread handles them in the order they came.

#include "app/shell.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

typedef struct _GMainContext GMainContext;

namespace ombrelin::app {

struct AnswerItem {
    std::uint64_t call = 0;
    InvocationAnswer answer;
};

struct EventItem {
    std::string name;
    std::string payload;  // JSON text
};

struct PresentItem {};

using UiItem = std::variant<AnswerItem, EventItem, PresentItem>;

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // `consumer` runs on the thread that runs `context`, once per item, in order.
    UiQueue(GMainContext* context, std::function<void(UiItem&&)> consumer);

    // From any thread. Items pushed after `close` are dropped.
    void push(UiItem item);
    // From the main thread, when the loop has ended.
    void close();

private:
    static int drain(void* data);
    void drain_now();

    GMainContext* context_;
    std::function<void(UiItem&&)> consumer_;
    std::mutex mutex_;
    std::deque<UiItem> items_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace ombrelin::app
