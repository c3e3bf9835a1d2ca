#pragma once
// Deleting a tag: taken off its messages (with the keyword removals queued for the servers), then
// its row deleted.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>

#include <cstdint>
#include <expected>
#include <memory>

namespace ombrelin::sync {

// queue_keyword for every message of the tag with on false, then the tag row; the first failure
// ends it with the row left in place. An unknown tag is NotFound "record".
std::expected<void, core::CoreError> remove_tag(const std::shared_ptr<SyncEngine>& engine, std::int64_t tag_id);

}  // namespace ombrelin::sync
