/*
 * Builds store rows from fetched mail data: a HeaderRecord from each fetched header, attachment
 * rows from parsed attachments, and one uid–keywords pair per header. Unsigned server values are
 * fitted to signed 64-bit columns, either by dropping them or by clamping them.
 */
#include "mail_store/fetched_records.hpp"

#include <limits>

namespace ombrelin::store {

HeaderRecord clone_header_summary(const core::AccountId& account, std::int64_t folder_id,
                                  const core::FetchedHeader& header, std::chrono::sys_seconds now) {
    HeaderRecord record;
    record.account_id = account;
    record.folder_id = folder_id;
    record.uid = header.uid;
    record.flags = header.flags;
    record.size = header.size;
    // A MODSEQ beyond the signed range cannot be stored; it is kept as unknown.
    if (header.modseq && *header.modseq <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        record.modseq = static_cast<std::int64_t>(*header.modseq);
    }
    const core::HeaderSummary& summary = header.summary;
    record.message_id = summary.message_id;
    record.in_reply_to = summary.in_reply_to;
    record.references = summary.references;
    record.subject = summary.subject;
    record.from = summary.from;
    record.to = summary.to;
    record.cc = summary.cc;
    // The record always gets a date: the header's Date first, then the server's internal date,
    // then the time passed in as now.
    if (summary.date) {
        record.date = *summary.date;
    } else if (header.internal_date) {
        record.date = header.internal_date->utc;
    } else {
        record.date = now;
    }
    record.has_attachments = summary.has_attachments;
    return record;
}

std::vector<StoredAttachment> attachment_rows(std::int64_t message_id,
                                              std::span<const core::ParsedAttachment> attachments) {
    std::vector<StoredAttachment> rows;
    rows.reserve(attachments.size());
    for (const core::ParsedAttachment& attachment : attachments) {
        StoredAttachment row;
        row.message_id = message_id;
        row.index = attachment.index;
        row.filename = attachment.filename;
        row.mime_type = attachment.mime_type;
        // Unlike an oversized MODSEQ, which is dropped, an oversized attachment size is clamped:
        // 2^64−1 becomes 2^63−1.
        row.size = static_cast<std::int64_t>(
            std::min<std::uint64_t>(attachment.size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        row.content_id = attachment.content_id;
        row.is_inline = attachment.is_inline;
        rows.push_back(std::move(row));
    }
    return rows;
}

// There is one pair per header, in batch order and with repeated UIDs kept;
// with_cache_store_headers passes these pairs to apply_server_keywords.
std::vector<UidKeywords> keyword_pairs(std::span<const core::FetchedHeader> headers) {
    std::vector<UidKeywords> pairs;
    pairs.reserve(headers.size());
    for (const core::FetchedHeader& header : headers) pairs.push_back({header.uid, header.keywords});
    return pairs;
}

}  // namespace ombrelin::store
