#pragma once
// JSON forms of the records the store builds, as the front end receives them; core::write_json
// writes them. Keys follow the records' field order, every key is always written (an absent value
// as null), and flag bits travel as an object of five booleans.

#include "mail_store/accounts.hpp"
#include "mail_store/compound_access.hpp"
#include "mail_store/folders.hpp"
#include "mail_store/message_list.hpp"
#include "mail_store/pim.hpp"
#include "mail_store/tags.hpp"

#include "mail_core/json_writer.hpp"
#include "mail_core/message_flags.hpp"

namespace ombrelin::core {

template <>
struct JsonWrite<store::Account> {
    static void write(JsonWriter& writer, const store::Account& account);
};
template <>
struct JsonWrite<store::Folder> {
    static void write(JsonWriter& writer, const store::Folder& folder);
};
template <>
struct JsonWrite<MessageFlags> {
    static void write(JsonWriter& writer, const MessageFlags& flags);
};
template <>
struct JsonWrite<store::MessageSummary> {
    static void write(JsonWriter& writer, const store::MessageSummary& message);
};
template <>
struct JsonWrite<store::Tag> {
    static void write(JsonWriter& writer, const store::Tag& tag);
};
template <>
struct JsonWrite<store::Calendar> {
    static void write(JsonWriter& writer, const store::Calendar& calendar);
};
// The contact's own keys, then the eleven keys of its fields at the same level.
template <>
struct JsonWrite<store::Contact> {
    static void write(JsonWriter& writer, const store::Contact& contact);
};
template <>
struct JsonWrite<store::SidebarAccount> {
    static void write(JsonWriter& writer, const store::SidebarAccount& entry);
};
template <>
struct JsonWrite<store::SidebarData> {
    static void write(JsonWriter& writer, const store::SidebarData& sidebar);
};

}  // namespace ombrelin::core
