/*
 * Removes a tag: queues the keyword's removal on every message carrying it, then deletes the tag's
 * row.
 */
#include "mail_sync/tag_removal.hpp"

#include "mail_sync/queueing.hpp"

#include <mail_store/access.hpp>

namespace ombrelin::sync {

std::expected<void, core::CoreError> remove_tag(const std::shared_ptr<SyncEngine>& engine, std::int64_t tag_id) {
    auto messages = store::with_cache_tag_message_ids(engine->store(), tag_id);
    if (!messages) return std::unexpected(std::move(messages.error()));
    // If queuing fails the tag row is not deleted, so the tag and its messages stay linked.
    if (auto removed = queue_keyword(engine, *messages, tag_id, false); !removed) return removed;
    return store::with_cache_delete_tag_row(engine->store(), tag_id);
}

}  // namespace ombrelin::sync
