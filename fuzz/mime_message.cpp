// Raw message bytes through every MIME wrapper: no crash, every text valid UTF-8, attachment
// indexes and sizes that agree with attachment_bytes, and the summary read field by field equal
// to the parser's.
#include "mail_core/message.hpp"
#include "mail_core/unicode.hpp"
#include "message/header_section.hpp"
#include "message/header_summary.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace ombrelin::core;

// Aborting turns any broken rule into a crash the fuzzer records.
void require(bool condition) {
    if (!condition) std::abort();
}

void require_valid(const Address& address) {
    require(is_valid_utf8(address.email) && (!address.name || is_valid_utf8(*address.name)));
}

void require_valid(const HeaderSummary& summary) {
    require(is_valid_utf8(summary.subject));
    require(!summary.message_id || is_valid_utf8(*summary.message_id));
    require(!summary.in_reply_to || is_valid_utf8(*summary.in_reply_to));
    for (const auto& id : summary.references) require(is_valid_utf8(id));
    if (summary.from) require_valid(*summary.from);
    // The same address check runs over the to, cc and reply-to lists through a pointer to each.
    for (const auto* list : {&summary.to, &summary.cc, &summary.reply_to}) {
        for (const auto& address : *list) require_valid(address);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const HeaderSummary summary = parse_summary(raw);
    require_valid(summary);
    // The summary of the whole message must equal the one summary_by_parser reads from only the
    // bytes up to where header_section_end reports the header section ends.
    require(summary == summary_by_parser(raw.substr(0, header_section_end(raw, 0, 1).end)));
    const ParsedMessage message = parse_full_message(raw);
    require_valid(message.summary);
    require(!message.text || is_valid_utf8(*message.text));
    require(!message.html || is_valid_utf8(*message.html));
    // At most the first 8 attachments are checked, which bounds the attachment_bytes calls for one
    // input.
    for (std::size_t i = 0; i < message.attachments.size() && i < 8; ++i) {
        const auto& attachment = message.attachments[i];
        // Indexes must run 0, 1, 2 in list order, the numbering attachment_bytes accepts.
        require(attachment.index == i && is_valid_utf8(attachment.mime_type));
        require(!attachment.filename || is_valid_utf8(*attachment.filename));
        require(!attachment.content_id || is_valid_utf8(*attachment.content_id));
        const auto bytes = attachment_bytes(raw, i);
        require(bytes && bytes->size() == attachment.size);
    }
    // The index one past the last attachment must give no bytes.
    require(!attachment_bytes(raw, message.attachments.size()));
    return 0;
}
