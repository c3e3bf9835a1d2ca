/*
 * Checks the low-level writers. append_json_string appends one quoted, escaped string to an
 * existing buffer. write_json turns a tree from parse_json_tree back into compact text and keeps
 * member order and duplicate keys.
 */
#include "mail_core/json_writer.hpp"

#include "mail_core/json_reader.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

// A U+FFFD already in the input is kept. Each byte that cannot start or continue a sequence gets
// its own replacement, while a valid prefix that is cut short gets a single one.
TEST(JsonStringWriter, KeepsWellFormedTextAndReplacesEachIllFormedSequence) {
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"keeps \xef\xbf\xbd as it is", "\"keeps \xef\xbf\xbd as it is\""},
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80x", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\""},
        {"q\"\\\n\x1f\x7f/", "\"q\\\"\\\\\\n\\u001f\x7f/\""},
    };
    for (const auto& c : cases) {
        // The leading "x" proves the string is appended, not assigned.
        std::string out = "x";
        append_json_string(out, c.text);
        EXPECT_EQ(out, "x" + std::string(c.json));
    }
}

// Integers keep text of any length, and every form of negative zero becomes 0. Whole doubles lose
// their fraction, and exponents carry a sign and at least two digits. String escapes are decoded
// to UTF-8, and only the required escapes are written back.
TEST(JsonTreeWriter, WritesATreeBackAsItWasRead) {
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {R"({"b":1,"a":[true,false,null],"b":-2,"":{}})", R"({"b":1,"a":[true,false,null],"b":-2,"":{}})"},
        {" [ 1 , { \"x\" : [ ] } ]\n", R"([1,{"x":[]}])"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"-0e3", "0"},
        {"0.1", "0.1"},
        {"1.0", "1"},
        {"-2.5E-7", "-2.5e-07"},
        {"1e300", "1e+300"},
        {"0.30000000000000004", "0.30000000000000004"},
        {R"("\u00e9\n\/\ud83d\ude00")", "\"\xc3\xa9\\n/\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto tree = parse_json_tree(c.text);
        ASSERT_TRUE(tree) << tree.error().message;
        EXPECT_EQ(write_json(*tree), c.json);
    }
    // A tree written into an open array gets the same comma separation as the writer's other
    // values.
    JsonWriter writer;
    writer.begin_array().value(parse_json_tree("[2]").value()).value(parse_json_tree("3.5").value()).end_array();
    EXPECT_EQ(writer.take(), "[[2],3.5]") << "separated from the writer's other values";
}

}  // namespace
}  // namespace ombrelin::core
