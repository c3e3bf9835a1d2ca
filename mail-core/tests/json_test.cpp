/*
 * Checks the JSON readers and writers for server configs, providers, address lists and plain
 * values. Most error rows are read twice. The first read is from text, through
 * parse_server_config_json or read_json_text, whose messages end in a line and a column. The
 * second is from an nlohmann::json document, through read_json_value, whose messages have no
 * position and differ where parsing has already changed the value. Round-trip tests write a value
 * and read it back, and it must compare equal.
 */
#include "mail_core/account.hpp"
#include "mail_core/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

namespace ombrelin::core {
namespace {

// nested(2) gives "[[]]". The 129-level row fails at column 129, its last opening bracket, while
// the skip test below accepts 127 arrays inside the outer object, 128 levels in all.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// server(R"("port":1)") gives {"host":"h","port":1}, so each column in the rows below counts the
// 12 characters of the fixed prefix first.
std::string server(std::string_view port_and_security) {
    return "{\"host\":\"h\"," + std::string(port_and_security) + "}";
}

// One row per error form. `document` is the message when the same JSON arrives already parsed;
// empty where a parsed document cannot hold the input (syntax, repeated names, text after it).
struct ErrorCase {
    // JSON text given to the text reader, and also to nlohmann::json::parse when document is
    // non-empty.
    std::string input;
    // Expected message from the text reader. Its column is the last character read, 0 when nothing
    // was read: `{"host":null}` fails at 12, the final 'l'.
    std::string text;
    std::string document;
    // Prints only the first 80 characters, so the deep-nesting rows stay readable in failure
    // output.
    friend void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.input.substr(0, 80); }
};

class ServerConfigErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ServerConfigErrors, GiveTheReaderMessage) {
    const ErrorCase& row = GetParam();
    const auto from_text = parse_server_config_json(row.input);
    ASSERT_FALSE(from_text) << row.input;
    EXPECT_EQ(from_text.error().message, row.text);
    // The second pass needs a document that parse can build, and the rows with an empty document
    // message have none.
    if (row.document.empty()) return;
    // The same input, parsed by nlohmann first, must also fail, this time with the position-free
    // message.
    const auto from_document = read_json_value<ServerConfig>(nlohmann::json::parse(row.input));
    ASSERT_FALSE(from_document) << row.input;
    EXPECT_EQ(from_document.error().message, row.document);
}

// The rows where the two readers differ show what a document no longer holds. `["h",993,"tls",1]`
// is trailing characters in text, but a length error as a document. The 23-digit negative port is
// an integer in text, but already the double -1e+23 in a document. An empty or two-key security
// map is "expected value" in text, but a map-shape error in a document. A number with an exponent
// such as 1e3 is a float, so it is rejected as a u16 although its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Json, ServerConfigErrors,
    testing::Values(
        ErrorCase{server(R"("port":1,"port":1,"security":"tls")"), "duplicate field `port` at line 1 column 27", ""},
        ErrorCase{R"({"host":"h","security":"tls","security":"tls","port":1})",
                  "duplicate field `security` at line 1 column 39", ""},
        ErrorCase{R"({"port":1,"host":"h"})", "missing field `security` at line 1 column 21",
                  "missing field `security`"},
        ErrorCase{R"({"x":{"host":1}})", "missing field `host` at line 1 column 16", "missing field `host`"},
        ErrorCase{R"(["h",993])", "invalid length 2, expected struct ServerConfig with 3 elements at line 1 column 9",
                  "invalid length 2, expected struct ServerConfig with 3 elements"},
        ErrorCase{R"(["h",993,"tls",1])", "trailing characters at line 1 column 16",
                  "invalid length 4, expected fewer elements in array"},
        ErrorCase{server(R"("port":1,"security":"TLS")"),
                  "unknown variant `TLS`, expected `tls` or `start_tls` at line 1 column 37",
                  "unknown variant `TLS`, expected `tls` or `start_tls`"},
        ErrorCase{server(R"("port":1,"security":{"tls":true})"),
                  "invalid type: boolean `true`, expected unit at line 1 column 43",
                  "invalid type: boolean `true`, expected unit"},
        ErrorCase{server(R"("port":1,"security":{})"), "expected value at line 1 column 34",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{server(R"("port":1,"security":{"tls":null,"start_tls":null})"), "expected value at line 1 column 55",
                  "invalid value: map, expected map with a single key"},
        ErrorCase{server(R"("port":1,"security":null)"), "expected value at line 1 column 36",
                  "invalid type: null, expected string or map"},
        ErrorCase{server(R"("port":1,"security":[])"), "expected value at line 1 column 34",
                  "invalid type: sequence, expected string or map"},
        ErrorCase{server(R"("port":"993")"), "invalid type: string \"993\", expected u16 at line 1 column 24",
                  "invalid type: string \"993\", expected u16"},
        ErrorCase{server(R"("port":993.0)"), "invalid type: floating point `993.0`, expected u16 at line 1 column 24",
                  "invalid type: floating point `993.0`, expected u16"},
        ErrorCase{server(R"("port":1e3)"), "invalid type: floating point `1000.0`, expected u16 at line 1 column 22",
                  "invalid type: floating point `1000.0`, expected u16"},
        ErrorCase{server(R"("port":65536)"), "invalid value: integer `65536`, expected u16 at line 1 column 24",
                  "invalid value: integer `65536`, expected u16"},
        ErrorCase{server(R"("port":-1)"), "invalid value: integer `-1`, expected u16 at line 1 column 21",
                  "invalid value: integer `-1`, expected u16"},
        ErrorCase{server(R"("port":-99999999999999999999999)"),
                  "invalid value: integer `-99999999999999999999999`, expected u16 at line 1 column 43",
                  "invalid type: floating point `-1e+23`, expected u16"},
        ErrorCase{server(R"("port":1e999)"), "number out of range at line 1 column 24", ""},
        ErrorCase{R"({"host":null})", "invalid type: null, expected a string at line 1 column 12",
                  "invalid type: null, expected a string"},
        ErrorCase{R"("h")", "invalid type: string \"h\", expected struct ServerConfig at line 1 column 3",
                  "invalid type: string \"h\", expected struct ServerConfig"},
        ErrorCase{"{\n  \"host\": \"h\",\n  \"port\": true\n}",
                  "invalid type: boolean `true`, expected u16 at line 3 column 14",
                  "invalid type: boolean `true`, expected u16"},
        ErrorCase{"{\"host\": \"\xC3\xA4\xC3\xA4\", \"port\": []}",
                  "invalid type: sequence, expected u16 at line 1 column 25", "invalid type: sequence, expected u16"},
        ErrorCase{server(R"("port":1,"security":"tls"} x)"), "trailing characters at line 1 column 40", ""},
        ErrorCase{"", "EOF while parsing a value at line 1 column 0", ""},
        ErrorCase{" \n ", "EOF while parsing a value at line 2 column 1", ""},
        ErrorCase{R"({"host":"h")", "EOF while parsing an object at line 1 column 11", ""},
        ErrorCase{R"({"host":"h)", "EOF while parsing a string at line 1 column 10", ""},
        ErrorCase{R"({"host":})", "expected value at line 1 column 9", ""},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1", ""},
        ErrorCase{nested(129), "recursion limit exceeded at line 1 column 129", "recursion limit exceeded"},
        ErrorCase{server(R"("port":1,"security":"tls","skipped":)" + std::string(128, '[')),
                  "recursion limit exceeded at line 1 column 176", ""}));

// An unknown member is skipped whatever its shape, even at the depth limit, and members may come
// in any order. The document reader also takes the array form host, port, security, with a one-key
// map holding null for the variant.
TEST(JsonReader, SkipsUnknownMembersOfAnyShapeUpToTheDepthLimit) {
    const std::string skipped = std::string(127, '[') + std::string(127, ']');
    const auto config = parse_server_config_json(R"({"security":{"start_tls":null},"port":0,"x":)" + skipped +
                                                 R"(,"y":{"a":[1,{"b":null}]},"host":""})");
    ASSERT_TRUE(config) << config.error().message;
    // An empty host and port 0 are accepted values.
    EXPECT_EQ(*config, (ServerConfig{"", 0, Security::start_tls}));
    EXPECT_EQ(read_json_value<ServerConfig>(nlohmann::json::parse(R"(["h",65535,{"tls":null}])")),
              (ServerConfig{"h", 65535, Security::tls}));
}

// Both readers accept the full u64 range and read -0 as 0. Past 2^64-1 the text reader still
// reports the integer, while the document already holds a double and reports a float.
TEST(JsonReader, UnsignedSixtyFourBitsFromTextAndDocument) {
    struct Row {
        std::string input;
        std::variant<std::uint64_t, std::string> text;  // the value, or the message read from text
        std::string document;                          // the message from a parsed document, if any
    };
    const Row rows[] = {
        {"0", std::uint64_t{0}, ""},
        {"-0", std::uint64_t{0}, ""},
        {"18446744073709551615", std::uint64_t{18446744073709551615U}, ""},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2", "invalid value: integer `-1`, expected u64"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20",
         "invalid value: integer `-9223372036854775808`, expected u64"},
        {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20",
         "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {"5.0", "invalid type: floating point `5.0`, expected u64 at line 1 column 3",
         "invalid type: floating point `5.0`, expected u64"},
        {R"("5")", "invalid type: string \"5\", expected u64 at line 1 column 3", "invalid type: string \"5\", expected u64"},
        {"null", "invalid type: null, expected u64 at line 1 column 4", "invalid type: null, expected u64"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        // Every input is valid JSON, so the parse on the next line cannot throw.
        const auto from_text = read_json_text<std::uint64_t>(row.input);
        const auto from_document = read_json_value<std::uint64_t>(nlohmann::json::parse(row.input));
        if (const auto* value = std::get_if<std::uint64_t>(&row.text)) {
            EXPECT_EQ(from_text, *value);
            EXPECT_EQ(from_document, *value);
            continue;
        }
        ASSERT_FALSE(from_text);
        EXPECT_EQ(from_text.error().message, std::get<std::string>(row.text));
        ASSERT_FALSE(from_document);
        EXPECT_EQ(from_document.error().message, row.document);
    }
}

// provider_from_json takes a bare name or a map with exactly one key whose value is null. Names
// match case-sensitively, so "Gmail" fails, and a number is neither a name nor a map.
TEST(JsonReader, ProviderFromParsedValue) {
    using nlohmann::json;
    EXPECT_EQ(provider_from_json(json("web_de")), Provider::web_de);
    EXPECT_EQ(provider_from_json(json::parse(R"({"custom":null})")), Provider::custom);
    EXPECT_EQ(provider_from_json(json("webde")).error().message,
              "unknown variant `webde`, expected one of `gmail`, `microsoft`, `icloud`, `fastmail`, `gmx`, "
              "`web_de`, `custom`");
    EXPECT_FALSE(provider_from_json(json("Gmail")));
    EXPECT_EQ(provider_from_json(json::object()).error().message,
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(provider_from_json(json::parse(R"({"gmx":null,"custom":null})")).error().message,
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(provider_from_json(json::parse(R"({"gmx":1})")).error().message,
              "invalid type: integer `1`, expected unit");
    EXPECT_EQ(provider_from_json(json(3)).error().message, "invalid type: integer `3`, expected string or map");
}

// An address is an object with a required email and a name that may be absent or null, or a [name,
// email] array. Whitespace around the list is allowed, and errors carry positions like those of
// the server config reader.
TEST(JsonReader, AddressLists) {
    EXPECT_EQ(parse_address_list_json(" [ \n\t] \r\n"), std::vector<Address>{});
    EXPECT_EQ(parse_address_list_json("[]x").error().message, "trailing characters at line 1 column 3");
    EXPECT_EQ(parse_address_list_json("").error().message, "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(parse_address_list_json(R"([{"email":"a@b"},{"name":null,"email":"c@d"},["N","e@f"]])"),
              (std::vector<Address>{{std::nullopt, "a@b"}, {std::nullopt, "c@d"}, {"N", "e@f"}}));
    EXPECT_EQ(parse_address_list_json(R"([{"name":"N"}])").error().message, "missing field `email` at line 1 column 13");
    EXPECT_EQ(parse_address_list_json(R"([{"name":null,"name":null,"email":"e"}])").error().message,
              "duplicate field `name` at line 1 column 20");
    // Column 15 is the closing brace: the whole object is read before its type is rejected.
    EXPECT_EQ(parse_address_list_json(R"({"email":"a@b"})").error().message,
              "invalid type: map, expected a sequence at line 1 column 15");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    std::string text;
    // Appends every control byte from 0 through 0x1f in order.
    for (char c = 0; c < 0x20; ++c) text += c;
    text += "\"\\/\x7f\xC3\xA9";
    EXPECT_EQ(write_string_list_json({text}),
              "[\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\\\"\\\\/\x7f\xC3\xA9\"]");
    // An invalid byte and an incomplete multibyte sequence each become one U+FFFD, and the empty
    // string is still written as "".
    EXPECT_EQ(write_string_list_json({"a\xFF" "b\xE2\x82", ""}), "[\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\",\"\"]");
    EXPECT_EQ(write_string_list_json({}), "[]");
}

// write_json_sorted orders object keys at every depth, including objects inside arrays, while
// array order and number forms stay as parsed.
TEST(JsonWriter, GenericValuesHaveSortedMembers) {
    const auto value = nlohmann::json::parse(R"({"uid":7,"folder":-3,"b":[true,null,"x",{"z":1,"a":1.5}]})");
    EXPECT_EQ(write_json_sorted(value), R"({"b":[true,null,"x",{"a":1.5,"z":1}],"folder":-3,"uid":7})");
}

// The configs include an empty host, port 0, and a host with a quote and a newline. Members are
// written in the order host, port, security.
TEST(JsonRoundTrip, ServerConfigAndAddresses) {
    for (const ServerConfig& config : {ServerConfig{"imap.example.org", 993, Security::tls},
                                       ServerConfig{"", 0, Security::start_tls}, ServerConfig{"h\"\n", 65535, {}}}) {
        const std::string text = write_server_config_json(config);
        EXPECT_EQ(parse_server_config_json(text), config) << text;
    }
    EXPECT_EQ(write_server_config_json({"mail.gmx.net", 587, Security::start_tls}),
              R"({"host":"mail.gmx.net","port":587,"security":"start_tls"})");
    // Names are written as null when absent and as "" when empty. Quotes and backslashes are
    // escaped, while the non-ASCII letters stay as raw UTF-8.
    const std::vector<Address> addresses{{std::nullopt, "a@b.de"}, {"Jörg \"J\" Ü\\", "j@x.de"}, {"", ""}};
    const std::string text = write_address_list_json(addresses);
    EXPECT_EQ(text, R"([{"name":null,"email":"a@b.de"},{"name":"Jörg \"J\" Ü\\","email":"j@x.de"},{"name":"","email":""}])");
    EXPECT_EQ(parse_address_list_json(text), addresses);
}

}  // namespace
}  // namespace ombrelin::core
