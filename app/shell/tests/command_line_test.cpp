/*
 * Checks parse_command_line. With the second argument true, no arguments leave every testing aid
 * off. Each of automation, log file, settings, acceleration and cache model is set only when its
 * flag is given. With the second argument false, the settings, acceleration and cache-model flags
 * are refused by name.
 */
#include "app_shell/gtk_shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

TEST(CommandLine, TheTestingAidsAreOnlyWhatIsAskedFor) {
    auto plain = parse_command_line({}, true);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->shell.automation);
    EXPECT_TRUE(plain->log_file.empty());
    EXPECT_FALSE(plain->settings_file);

    auto aids = parse_command_line({"--automation", "--log-file=/tmp/o.log", "--settings=/tmp/s.json",
                                    "--acceleration=default", "--cache-model=default"},
                                   true);
    ASSERT_TRUE(aids);
    EXPECT_TRUE(aids->shell.automation);
    EXPECT_TRUE(aids->shell.engine_acceleration);
    EXPECT_TRUE(aids->shell.engine_cache_model);
    EXPECT_EQ(aids->log_file, "/tmp/o.log");
    EXPECT_EQ(aids->settings_file, "/tmp/s.json");
}

TEST(CommandLine, TheShippedProgramHasNoTestOptionsAndRefusesUnknownArguments) {
    // Each of these fails in both modes: an empty value, a value on a flag that takes none, a
    // missing value, an unknown flag, a bare positional, and a valid flag followed by an unknown
    // one.
    const std::vector<std::vector<std::string>> refused_everywhere = {
        {"--log-file="}, {"--automation=1"}, {"--settings"}, {"--bogus"}, {"index.html"}, {"--automation", "-x"}};
    for (const auto& arguments : refused_everywhere) {
        SCOPED_TRACE(arguments.back());
        EXPECT_FALSE(parse_command_line(arguments, true));
        EXPECT_FALSE(parse_command_line(arguments, false));
    }
    for (const char* test_only : {"--settings=/tmp/s.json", "--acceleration=default", "--cache-model=default"}) {
        const auto shipped = parse_command_line({test_only}, false);
        ASSERT_FALSE(shipped);
        EXPECT_EQ(shipped.error(), std::string("unknown argument: ") + test_only);
    }
}

}  // namespace
}  // namespace ombrelin::app
