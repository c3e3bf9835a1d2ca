#pragma once
// Reading the event the user edits, with its repetition rule, from the command arguments.

#include "mail_core/event_input.hpp"
#include "mail_core/json_reader.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace ombrelin::app {

using core::EventInput;
using core::Frequency;
using core::Recurrence;
using core::RecurrenceCount;
using core::RecurrenceEnd;
using core::RecurrenceNever;
using core::RecurrenceUntil;

// The argument `input` of create_event and update_event.
core::JsonResult<EventInput> event_input_from_json(const nlohmann::json& value);
// None for null, else the rule.
core::JsonResult<std::optional<Recurrence>> recurrence_from_json(const nlohmann::json& value);
core::JsonResult<RecurrenceEnd> recurrence_end_from_json(const nlohmann::json& value);
// Exact, case-sensitive match of "daily", "weekly", "monthly", "yearly".
core::JsonResult<Frequency> frequency_from_name(std::string_view name);

}  // namespace ombrelin::app

namespace ombrelin::core {

template <>
struct JsonRead<RecurrenceEnd> {
    static JsonResult<RecurrenceEnd> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonRead<Recurrence> {
    static JsonResult<Recurrence> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonRead<EventInput> {
    static JsonResult<EventInput> read(const JsonNode& node, const JsonReadContext& context);
};

}  // namespace ombrelin::core
