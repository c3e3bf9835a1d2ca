#include "mail_core/json_writer.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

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
        std::string out = "x";
        append_json_string(out, c.text);
        EXPECT_EQ(out, "x" + std::string(c.json));
    }
}

}  // namespace
}  // namespace ombrelin::core
