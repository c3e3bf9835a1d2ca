#pragma once
// One message that the composer hands over for sending.

#include "mail_core/account.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app {

struct DraftDto {
    core::AccountId account;
    std::vector<core::Address> to;
    std::vector<core::Address> cc;
    std::vector<core::Address> bcc;
    std::string subject;
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> in_reply_to;
    std::vector<std::string> references;
    std::vector<std::string> attachments;  // paths of the files to attach, in order
    friend bool operator==(const DraftDto&, const DraftDto&) = default;
};

// The argument `draft` of send: an object by key or an array of the ten fields.
core::JsonResult<DraftDto> draft_from_json(const nlohmann::json& value);

}  // namespace ombrelin::app

namespace ombrelin::core {

template <>
struct JsonRead<app::DraftDto> {
    static JsonResult<app::DraftDto> read(const JsonNode& node, const JsonReadContext& context);
};

}  // namespace ombrelin::core
