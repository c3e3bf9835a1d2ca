#pragma once
// Local changes that wait for the server: the store is changed at once, the matching actions are
// queued, and the accounts concerned are pushed (kick_push). Nothing here talks to a server or
// waits, so these run straight inside the command that calls them.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_core/folder_role.hpp>
#include <mail_core/message_flags.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace ombrelin::sync {

// Moves the messages, in the given order, into their account's folder of the role (archive
// falls back to the folder of role all): each move is queued and the local row deleted; a message
// already in that folder is left alone. NotFound "Kein Ordner für „<role>“ in diesem Konto" when
// an account has no such folder. The first error ends the call: what was queued before it stays
// queued, and nothing is pushed; otherwise one kick_push for the accounts that got a move.
std::expected<void, core::CoreError> queue_move_to_role(const std::shared_ptr<SyncEngine>& engine,
                                                        std::span<const std::int64_t> message_ids,
                                                        core::FolderRole role);

// Sets (on) or clears the tag on the messages locally and, where the folder takes keywords,
// queues the tag's keyword for the server. Every message's account is pushed, also where no
// action was queued. The first error ends the call without a push.
std::expected<void, core::CoreError> queue_keyword(const std::shared_ptr<SyncEngine>& engine,
                                                   std::span<const std::int64_t> message_ids, std::int64_t tag_id,
                                                   bool on);

// The IMAP flag list for appending a message elsewhere: "(\Seen \Flagged \Answered)" with only
// the set ones of these three, "()" when none is set.
std::string system_flag_list(const core::MessageFlags& flags);

}  // namespace ombrelin::sync
