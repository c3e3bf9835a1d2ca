/*
 * Declares the JSON writers of the answer records in results.hpp. Each specialisation of
 * core::JsonWrite lets write_json pick the writer by the record's type at compile time.
 */
#pragma once
// JSON forms of the records that single commands answer with; core::write_json writes them.

#include "app_bridge/results.hpp"

#include "mail_core/json_writer.hpp"

namespace ombrelin::core {

// There is one specialisation for each of the six records in results.hpp, each a static write onto
// the caller's JsonWriter.
template <>
struct JsonWrite<app::AttachmentInfo> {
    static void write(JsonWriter& writer, const app::AttachmentInfo& info);
};
template <>
struct JsonWrite<app::OpenedMessage> {
    static void write(JsonWriter& writer, const app::OpenedMessage& message);
};
template <>
struct JsonWrite<app::ReplyContext> {
    static void write(JsonWriter& writer, const app::ReplyContext& context);
};
template <>
struct JsonWrite<app::OAuthStatus> {
    static void write(JsonWriter& writer, const app::OAuthStatus& status);
};
template <>
struct JsonWrite<app::PimAccountStatus> {
    static void write(JsonWriter& writer, const app::PimAccountStatus& status);
};
template <>
struct JsonWrite<app::ProviderPreset> {
    static void write(JsonWriter& writer, const app::ProviderPreset& preset);
};

}  // namespace ombrelin::core
