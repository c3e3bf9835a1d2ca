/*
 * Reads a DraftDto from a JSON node by copying each named member into the matching field, and
 * exposes that read to the app as draft_from_json. The record reader is a function-local static,
 * so it is built on the first call and reused by every later read.
 */
#include "app_bridge/draft.hpp"

#include "mail_core/json_record.hpp"

namespace ombrelin::core {

JsonResult<app::DraftDto> JsonRead<app::DraftDto>::read(const JsonNode& node, const JsonReadContext& context) {
    using app::DraftDto;
    static const auto reader = RecordReader<DraftDto>("struct DraftDto")
                                   .field("account", &DraftDto::account)
                                   .field("to", &DraftDto::to)
                                   .field("cc", &DraftDto::cc)
                                   .field("bcc", &DraftDto::bcc)
                                   .field("subject", &DraftDto::subject)
                                   .field("text", &DraftDto::text)
                                   .field("html", &DraftDto::html)
                                   .field("in_reply_to", &DraftDto::in_reply_to)
                                   .field("references", &DraftDto::references)
                                   .field("attachments", &DraftDto::attachments);
    return reader.read(node, context);
}

}  // namespace ombrelin::core

namespace ombrelin::app {

// Any failure to read the value is returned as the JsonResult's error rather than thrown.
core::JsonResult<DraftDto> draft_from_json(const nlohmann::json& value) { return core::read_json_value<DraftDto>(value); }

}  // namespace ombrelin::app
