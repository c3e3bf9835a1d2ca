#pragma once
// Arguments of message lists and flag changes, shared by the store and the command bridge.

#include "mail_core/json_enum.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/json_writer.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace ombrelin::core {

// Which messages a list or a count covers. JSON: an object tagged by "kind"; the folder and tag
// scopes carry their id in the member "folder" or "tag".
struct Scope {
    enum class Kind { unified, flagged, folder, tag };
    Kind kind = Kind::unified;
    std::int64_t id = 0;  // the folder or tag row id; 0 for unified and flagged

    static Scope unified() { return {Kind::unified, 0}; }
    static Scope flagged() { return {Kind::flagged, 0}; }
    static Scope folder(std::int64_t folder_id) { return {Kind::folder, folder_id}; }
    static Scope tag(std::int64_t tag_id) { return {Kind::tag, tag_id}; }
    friend bool operator==(const Scope&, const Scope&) = default;
};

enum class MessageFilter { all, unread, flagged, attachments };

// seen is the IMAP flag \Seen, flagged is \Flagged.
enum class FlagKind { seen, flagged };

template <>
struct JsonEnumNames<Scope::Kind> {
    static constexpr std::array<std::string_view, 4> names{"unified", "flagged", "folder", "tag"};
};
template <>
struct JsonEnumNames<MessageFilter> {
    static constexpr std::array<std::string_view, 4> names{"all", "unread", "flagged", "attachments"};
};
template <>
struct JsonEnumNames<FlagKind> {
    static constexpr std::array<std::string_view, 2> names{"seen", "flagged"};
};

template <>
struct JsonRead<Scope> {
    static JsonResult<Scope> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<Scope> {
    static void write(JsonWriter& writer, const Scope& scope);
};

}  // namespace ombrelin::core
