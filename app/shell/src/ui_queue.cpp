#include "ui_queue.hpp"

#include <glib.h>

#include <utility>

namespace ombrelin::app {

UiQueue::UiQueue(GMainContext* context, std::function<void(UiItem&&)> consumer)
    : context_(context), consumer_(std::move(consumer)) {}

void UiQueue::push(UiItem item) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(item));
    if (scheduled_) return;
    scheduled_ = true;
    // Always a fresh idle source, also on the main thread itself: an answer never overtakes the
    // code that is still handling the call.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source, &UiQueue::drain, new std::shared_ptr<UiQueue>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<UiQueue>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

void UiQueue::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
}

int UiQueue::drain(void* data) {
    (*static_cast<std::shared_ptr<UiQueue>*>(data))->drain_now();
    return G_SOURCE_REMOVE;
}

void UiQueue::drain_now() {
    std::deque<UiItem> batch;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(items_);
        scheduled_ = false;
    }
    for (auto& item : batch) consumer_(std::move(item));
}

}  // namespace ombrelin::app
