/*
 * Checks parse_semantic_version against a table. Three dot-separated numbers with an optional
 * pre-release tag parse, and build metadata after a plus is dropped. Two or four parts, leading
 * zeros, empty parts, an empty tag, a sign and a number past the 64-bit unsigned range are
 * refused.
 */
#include "app_shell/shell_context.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelin::app {
namespace {

TEST(SemanticVersion, ReadsMajorMinorPatchAndRefusesAnythingElse) {
    const std::pair<std::string, std::optional<SemanticVersion>> cases[] = {
        {"1.0.0", SemanticVersion{1, 0, 0, ""}},
        {"10.20.30", SemanticVersion{10, 20, 30, ""}},
        {"1.0.0-rc.1", SemanticVersion{1, 0, 0, "rc.1"}},
        {"1.2.3+build.5", SemanticVersion{1, 2, 3, ""}},
        {"1.0", std::nullopt},
        {"1.0.0.0", std::nullopt},
        {"01.0.0", std::nullopt},
        {"1.0.x", std::nullopt},
        {"1.0.0-", std::nullopt},
        {"", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"1..0", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parse_semantic_version(text);
        EXPECT_EQ(parsed.has_value(), expected.has_value());
        if (parsed && expected) {
            EXPECT_EQ(*parsed, *expected);
        }
    }
}

}  // namespace
}  // namespace ombrelin::app
