/*
 * Turns actions on cached messages into queued server changes: each function looks up every
 * message's account, folder path and UID in the cache, records one queued change per message in
 * the store, and then hands the accounts it touched to kick_push, which announces the change and
 * starts a replay for each. The loops stop at the first error and return it, and kick_push is then
 * not called. system_flag_list writes the set system flags as a parenthesised IMAP flag list.
 */
#include "mail_sync/queueing.hpp"

#include "mail_sync/tasks.hpp"

#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

#include <vector>

namespace ombrelin::sync {

// Messages already in the role's folder are skipped and add no account. For example, three
// messages of one account with one already in its Trash queue two moves; moved holds that account
// twice, and kick_push reduces it to one event and one replay.
std::expected<void, core::CoreError> queue_move_to_role(const std::shared_ptr<SyncEngine>& engine,
                                                        std::span<const std::int64_t> message_ids,
                                                        core::FolderRole role) {
    const store::SharedStore& store = engine->store();
    std::vector<core::AccountId> moved;
    for (const std::int64_t message : message_ids) {
        auto location = store::with_cache_load_message_location(store, message);
        if (!location) return std::unexpected(std::move(location.error()));
        auto target = store::with_cache_folder_by_role(store, location->account_id, role);
        if (!target) return std::unexpected(std::move(target.error()));
        if (target->id == location->folder_id) continue;
        auto queued = store::with_cache_queue_move(store, location->account_id, location->path, location->uid,
                                                   target->path, message);
        if (!queued) return queued;
        moved.push_back(location->account_id);
    }
    kick_push(engine, std::move(moved));
    return {};
}

std::expected<void, core::CoreError> queue_keyword(const std::shared_ptr<SyncEngine>& engine,
                                                   std::span<const std::int64_t> message_ids, std::int64_t tag_id,
                                                   bool on) {
    const store::SharedStore& store = engine->store();
    // Looked up once before the loop, because every message gets the same tag's keyword.
    auto tag = store::with_cache_tag_with_counts(store, tag_id);
    if (!tag) return std::unexpected(std::move(tag.error()));
    std::vector<core::AccountId> changed;
    for (const std::int64_t message : message_ids) {
        auto location = store::with_cache_load_message_location(store, message);
        if (!location) return std::unexpected(std::move(location.error()));
        auto accepts = store::with_cache_folder_keywords(store, location->folder_id);
        if (!accepts) return std::unexpected(std::move(accepts.error()));
        // Every message is queued and counted, whether or not it already carries the tag.
        auto queued = store::with_cache_queue_keyword(store, message, tag_id, on, *accepts, location->account_id,
                                                      location->path, location->uid, tag->keyword);
        if (!queued) return queued;
        changed.push_back(location->account_id);
    }
    kick_push(engine, std::move(changed));
    return {};
}

// With seen and answered set the result is "(\Seen \Answered)"; with none set it is "()".
std::string system_flag_list(const core::MessageFlags& flags) {
    std::string list = "(";
    const auto add = [&](bool set, const char* name) {
        if (!set) return;
        // A size of 1 means only "(" is there yet, so the first name gets no leading space.
        if (list.size() > 1) list += ' ';
        list += name;
    };
    add(flags.seen, "\\Seen");
    add(flags.flagged, "\\Flagged");
    add(flags.answered, "\\Answered");
    return list + ")";
}

}  // namespace ombrelin::sync
