#pragma once
// Table helpers: a case is a JSON text and either the expected value or the expected message.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <variant>

namespace ombrelin::app::testing {

template <class T>
struct ReaderCase {
    const char* json;
    std::variant<T, std::string> expected;  // a value read, or the reader's message
};

template <class T, class Reader>
void expect_reads(const ReaderCase<T>& c, Reader reader) {
    SCOPED_TRACE(c.json);
    const auto result = reader(nlohmann::json::parse(c.json));
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, *message);
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_TRUE(*result == std::get<T>(c.expected));
    }
}

template <class T, class Reader, std::size_t N>
void expect_table(const ReaderCase<T> (&cases)[N], Reader reader) {
    for (const auto& c : cases) expect_reads(c, reader);
}

inline std::string message(const char* text) { return text; }

}  // namespace ombrelin::app::testing
