#pragma once
// The store records made from what the protocol client fetched and the MIME parser read.

#include "mail_store/attachments.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/tags.hpp"

#include "mail_core/fetched_header.hpp"
#include "mail_core/message.hpp"
#include "mail_core/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace ombrelin::store {

// The header record of a fetched header: date from the summary, else INTERNALDATE, else `now`;
// no preview yet.
HeaderRecord clone_header_summary(const core::AccountId& account, std::int64_t folder_id,
                                  const core::FetchedHeader& header, std::chrono::sys_seconds now);

// One attachment row per parsed attachment, in order.
std::vector<StoredAttachment> attachment_rows(std::int64_t message_id,
                                              std::span<const core::ParsedAttachment> attachments);

// Each header's UID with its keywords, in order.
std::vector<UidKeywords> keyword_pairs(std::span<const core::FetchedHeader> headers);

}  // namespace ombrelin::store
