/*
 * Checks the logging front end. The log_* calls build records with a level, a target, a message
 * and ordered key-value fields. A LogCapture collects the records sent while it lives, and a
 * filter installed with set_log_filter decides by level and target which records get through.
 */
#include "mail_core/log.hpp"

#include <gtest/gtest.h>


namespace ombrelin::core {
namespace {

TEST(Log, RecordsReachTheSinkWithTheirFieldsInOrder) {
    LogCapture capture;
    log_warn("mail_sync", "folder sync failed: network: IMAP: connection lost",
             {{"account", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"folder", "INBOX"}});
    log_error("mail_sync", "cannot read accounts: storage: cache lock poisoned");
    log_info("mail_sync::pim", "calendar/contacts refresh failed: x", {{"account", "a"}});

    // A record logged without fields compares equal to one with an empty field list.
    const std::vector<KeptLogRecord> expected{
        {LogLevel::warn, "mail_sync", "folder sync failed: network: IMAP: connection lost",
         {{"account", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"folder", "INBOX"}}},
        {LogLevel::error, "mail_sync", "cannot read accounts: storage: cache lock poisoned", {}},
        {LogLevel::info, "mail_sync::pim", "calendar/contacts refresh failed: x", {{"account", "a"}}},
    };
    EXPECT_EQ(capture.records(), expected);
}

TEST(Log, TheFilterDecidesByLevelAndTarget) {
    LogCapture capture;
    // set_log_filter returns the filter it replaced, and the test restores it below so later tests
    // see the default.
    const LogFilter previous = set_log_filter(
        [](LogLevel level, std::string_view target) { return level == LogLevel::error || target == "mail_sync"; });
    log_info("mail_proto", "dropped");
    log_warn("mail_sync", "kept");
    log_error("mail_proto", "kept too");
    set_log_filter(previous);
    log_info("mail_proto", "kept after the filter went");
    // The default filter passes info but drops debug.
    log_debug("mail_proto", "below the default filter");

    std::vector<std::string> messages;
    for (const KeptLogRecord& record : capture.records()) messages.push_back(record.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"kept", "kept too", "kept after the filter went"}));
}

TEST(Log, TheCaptureEndsWithItsScopeAndTheLineFormIsTargetMessageFields) {
    std::vector<KeptLogRecord> outer_records;
    {
        LogCapture outer;
        {
            // Captures nest: the innermost live capture takes each record, and once it ends
            // records reach the outer one again.
            LogCapture inner;
            log_info("t", "to the inner one");
        }
        log_info("t", "to the outer one");
        outer_records = outer.records();
    }
    ASSERT_EQ(outer_records.size(), 1u);
    EXPECT_EQ(outer_records[0].message, "to the outer one");

    const std::vector<LogField> fields{{"account", "a"}, {"folder", "Sent Items"}};
    const LogRecord record{LogLevel::warn, "mail_sync", "folder sync failed: x", fields};
    // The line is the target, a colon and the message, then each field as key=value separated by
    // spaces. Values with spaces are not quoted, and the level is not printed.
    EXPECT_EQ(format_log_line(record), "mail_sync: folder sync failed: x account=a folder=Sent Items");
}

}  // namespace
}  // namespace ombrelin::core
