/*
 * Checks the exact JSON text write_json gives for each SyncEvent variant: the type tag first, then
 * the fields in a fixed order, with no white space. Further cases cover escaping of messages,
 * replacement of ill-formed UTF-8, the array form of an event list, and sync_event_type.
 */
#include "mail_core/sync_event.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

using namespace sync_event;

// One fixed account id, so that each expected string can spell it out literally in lowercase
// hyphenated form.
Uuid account() { return parse_uuid("0b1c2d3e-4f50-4617-8899-aabbccddeeff").value(); }

TEST(SyncEventJson, EveryVariantInItsShape) {
    const std::string id = "\"0b1c2d3e-4f50-4617-8899-aabbccddeeff\"";
    // The comparison is of whole strings, so key order, quoting and missing spaces are all part of
    // the expected shape.
    const struct {
        SyncEvent event;
        std::string json;
    } cases[] = {
        {AccountsChanged{}, R"({"type":"accounts_changed"})"},
        {FoldersChanged{account()}, R"({"type":"folders_changed","account":)" + id + "}"},
        {MessagesChanged{account(), 42}, R"({"type":"messages_changed","account":)" + id + R"(,"folder":42})"},
        {MessagesChanged{account(), -7}, R"({"type":"messages_changed","account":)" + id + R"(,"folder":-7})"},
        {MessagesChanged{account(), std::nullopt},
         R"({"type":"messages_changed","account":)" + id + R"(,"folder":null})"},
        {SyncStarted{account()}, R"({"type":"sync_started","account":)" + id + "}"},
        {SyncFinished{account()}, R"({"type":"sync_finished","account":)" + id + "}"},
        {SyncFailed{account(), "network: timeout", false},
         R"({"type":"sync_failed","account":)" + id + R"(,"message":"network: timeout","auth":false})"},
        {SyncFailed{account(), "authentication failed: nein", true},
         R"({"type":"sync_failed","account":)" + id + R"(,"message":"authentication failed: nein","auth":true})"},
        {QueueChanged{}, R"({"type":"queue_changed"})"},
        {Sent{account()}, R"({"type":"sent","account":)" + id + "}"},
        {SendFailed{account(), "550 rejected"},
         R"({"type":"send_failed","account":)" + id + R"(,"message":"550 rejected"})"},
        {PimChanged{account()}, R"({"type":"pim_changed","account":)" + id + "}"},
        {PimFailed{account(), "403"}, R"({"type":"pim_failed","account":)" + id + R"(,"message":"403"})"},
    };
    // Every variant in the table is checked; one wrong case does not stop the others.
    for (const auto& c : cases) {
        EXPECT_EQ(write_json(c.event), c.json);
    }
}

TEST(SyncEventJson, MessagesAreEscapedAndAlwaysValidUtf8) {
    const SyncEvent quoted = SyncFailed{account(), "a \"b\"\nc\\d\x01 \xc3\xa4", false};
    EXPECT_EQ(write_json(quoted),
              R"({"type":"sync_failed","account":"0b1c2d3e-4f50-4617-8899-aabbccddeeff",)"
              R"("message":"a \"b\"\nc\\d\u0001 ä","auth":false})");
    // Both \xff and the lone lead byte \xc3 before the blank are ill-formed, so each becomes one
    // replacement character, \xef\xbf\xbd, and the output stays valid UTF-8.
    const SyncEvent broken = SendFailed{account(), "bad \xff\xc3 end"};
    EXPECT_EQ(write_json(broken),
              R"({"type":"send_failed","account":"0b1c2d3e-4f50-4617-8899-aabbccddeeff",)"
              "\"message\":\"bad \xef\xbf\xbd\xef\xbf\xbd end\"}");
}

TEST(SyncEventJson, ListsOfEvents) {
    const std::vector<SyncEvent> events{QueueChanged{}, AccountsChanged{}};
    // A list is written as a JSON array of the single-event objects in order, with commas and no
    // spaces.
    EXPECT_EQ(write_json(events), R"([{"type":"queue_changed"},{"type":"accounts_changed"}])");
    // sync_event_type returns the same tag as the "type" key, and an empty message makes no
    // difference.
    EXPECT_EQ(sync_event_type(SyncEvent{PimFailed{account(), ""}}), "pim_failed");
}

}  // namespace
}  // namespace ombrelin::core
