/*
 * Checks that fmt_core_error writes each CoreError kind as its fixed prefix, a colon and a space,
 * and then the detail byte for byte.
 */
#include "mail_core/error.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(CoreError, TextIsPrefixFollowedByDetailUnchanged) {
    const std::pair<CoreError, std::string> cases[] = {
        {CoreError::storage("cache lock poisoned"), "storage: cache lock poisoned"},
        {CoreError::not_found("record"), "not found: record"},
        {CoreError::invalid_input(""), "invalid input: "},
        {CoreError::network(" x "), "network:  x "},
        {CoreError::auth("Passwort falsch"), "authentication failed: Passwort falsch"},
    };
    // The empty and space-padded details show that the detail is neither trimmed nor dropped.
    for (const auto& [error, text] : cases) EXPECT_EQ(fmt_core_error(error), text);
}

}  // namespace
}  // namespace ombrelin::core
