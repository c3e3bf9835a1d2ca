/*
 * Table tests for core::read_json_value on enumerations, Scope and ServerConfig, plus how error
 * messages describe rejected values. An enumeration reads from its exact text or from a single-key
 * object holding null. A Scope is tagged by a kind field in an object, or by the first element of
 * an array. A ServerConfig is an object or a three-element array. Every table pins the exact error
 * text, so a change in wording, or in the order checks run, fails here.
 */
#include "app_bridge/edit_scope.hpp"
#include "mail_core/account.hpp"
#include "mail_core/calendar.hpp"
#include "mail_core/scope.hpp"
#include "reader_test_support.hpp"

namespace ombrelin::app {
namespace {

using core::FlagKind;
using core::MessageFilter;
using core::Scope;
using core::Security;
using core::ServerConfig;
using testing::expect_table;
using testing::message;
using testing::ReaderCase;

// Matching is case-sensitive and surrounding spaces are not trimmed. An object form needs exactly
// one key whose value is null: true or {} fail as "expected unit", while an empty object or two
// keys fail as not single-key. Numbers, null and arrays are rejected by type before any name is
// looked up.
TEST(EnumerationReader, ExactTextOrSingleKeyObjectHoldingNull) {
    const ReaderCase<FlagKind> cases[] = {
        {R"("seen")", FlagKind::seen},
        {R"("flagged")", FlagKind::flagged},
        {R"({"seen": null})", FlagKind::seen},
        {R"("Seen")", message("unknown variant `Seen`, expected `seen` or `flagged`")},
        {R"("SEEN")", message("unknown variant `SEEN`, expected `seen` or `flagged`")},
        {R"(" seen")", message("unknown variant ` seen`, expected `seen` or `flagged`")},
        {R"({"seen": true})", message("invalid type: boolean `true`, expected unit")},
        {R"({"seen": {}})", message("invalid type: map, expected unit")},
        {R"({"Seen": true})", message("unknown variant `Seen`, expected `seen` or `flagged`")},
        {R"({"seen": null, "flagged": null})", message("invalid value: map, expected map with a single key")},
        {R"({})", message("invalid value: map, expected map with a single key")},
        {R"(0)", message("invalid type: integer `0`, expected string or map")},
        {R"(null)", message("invalid type: null, expected string or map")},
        {R"(["seen"])", message("invalid type: sequence, expected string or map")},
    };
    expect_table(cases, core::read_json_value<FlagKind>);
}

// A message lists every variant in declaration order. With two variants it reads "expected `a` or
// `b`"; with more it reads "expected one of" followed by the quoted names.
TEST(EnumerationReader, ListsEveryValueInDeclarationOrder) {
    const ReaderCase<MessageFilter> filters[] = {
        {R"("attachments")", MessageFilter::attachments},
        {R"("all")", MessageFilter::all},
        {R"("attachment")",
         message("unknown variant `attachment`, expected one of `all`, `unread`, `flagged`, `attachments`")},
    };
    expect_table(filters, core::read_json_value<MessageFilter>);
    // The JSON text for EditScope::this_event is "this", so the enumerator name and its text
    // differ. An unknown name is rejected even when it matches a word used by another enumeration.
    const ReaderCase<EditScope> scopes[] = {
        {R"("this")", EditScope::this_event},
        {R"({"series": null})", EditScope::series},
        {R"("all")", message("unknown variant `all`, expected `this` or `series`")},
    };
    expect_table(scopes, core::read_json_value<EditScope>);
    const ReaderCase<core::ResponseStatus> responses[] = {
        {R"("not_responded")", core::ResponseStatus::not_responded},
        {R"("none")", core::ResponseStatus::none},
        {R"("maybe")", message("unknown variant `maybe`, expected one of `none`, `organizer`, `accepted`, "
                               "`tentative`, `declined`, `not_responded`")},
    };
    expect_table(responses, core::read_json_value<core::ResponseStatus>);
    const ReaderCase<core::ShowAs> show_as[] = {
        {R"("working_elsewhere")", core::ShowAs::working_elsewhere},
        {R"("away")", message("unknown variant `away`, expected one of `free`, `tentative`, `busy`, `oof`, "
                              "`working_elsewhere`, `unknown`")},
    };
    expect_table(show_as, core::read_json_value<core::ShowAs>);
    const ReaderCase<core::Provider> providers[] = {
        {R"("web_de")", core::Provider::web_de},
        {R"({"custom": null})", core::Provider::custom},
        {R"("Gmail")", message("unknown variant `Gmail`, expected one of `gmail`, `microsoft`, `icloud`, "
                               "`fastmail`, `gmx`, `web_de`, `custom`")},
    };
    expect_table(providers, core::read_json_value<core::Provider>);
}

// Keys may come in any order. Unknown keys are ignored, including a key named after another
// variant, as in tag with a folder string. Ids span the full i64 range, while strings, floats,
// null and the value one above INT64_MAX are rejected. In array form the first element is the
// kind, and the length in each error counts only the elements after it: ["tag", 7, 8] reports 2.
// An empty array reports a missing kind. A bare string such as "unified" is not accepted.
TEST(ScopeReader, TaggedByKindInObjectOrArray) {
    const ReaderCase<Scope> cases[] = {
        {R"({"kind": "folder", "folder": 12})", Scope::folder(12)},
        {R"({"folder": 12, "kind": "folder"})", Scope::folder(12)},
        {R"({"kind": "folder", "folder": 12, "page": 3})", Scope::folder(12)},
        {R"({"kind": "folder", "folder": -9223372036854775808})", Scope::folder(INT64_MIN)},
        {R"({"kind": "tag", "tag": 7, "folder": "x"})", Scope::tag(7)},
        {R"({"kind": "unified", "folder": 3})", Scope::unified()},
        {R"({"kind": "flagged", "flagged": [1, {}]})", Scope::flagged()},
        {R"(["tag", 7])", Scope::tag(7)},
        {R"(["folder", 9223372036854775807])", Scope::folder(INT64_MAX)},
        {R"(["unified"])", Scope::unified()},
        {R"({"kind": "Folder", "folder": 12})",
         message("unknown variant `Folder`, expected one of `unified`, `flagged`, `folder`, `tag`")},
        {R"({"kind": "folder"})", message("missing field `folder`")},
        {R"({"kind": "tag", "folder": 1})", message("missing field `tag`")},
        {R"({"kind": "folder", "folder": "12"})", message(R"(invalid type: string "12", expected i64)")},
        {R"({"kind": "folder", "folder": 12.0})", message("invalid type: floating point `12.0`, expected i64")},
        {R"({"kind": "folder", "folder": null})", message("invalid type: null, expected i64")},
        {R"({"kind": "folder", "folder": 9223372036854775808})",
         message("invalid value: integer `9223372036854775808`, expected i64")},
        {R"({"folder": 12})", message("missing field `kind`")},
        {R"({"kind": 1, "folder": 12})", message("invalid type: integer `1`, expected variant identifier")},
        {R"({"kind": null})", message("invalid type: null, expected variant identifier")},
        {R"([])", message("missing field `kind`")},
        {R"(["tag"])", message("invalid length 0, expected struct variant Scope::Tag with 1 element")},
        {R"(["folder"])", message("invalid length 0, expected struct variant Scope::Folder with 1 element")},
        {R"(["tag", 7, 8])", message("invalid length 2, expected 1 element in sequence")},
        {R"(["unified", 1])", message("invalid length 1, expected 0 elements in sequence")},
        {R"(["flagged", 1, 2])", message("invalid length 2, expected 0 elements in sequence")},
        {R"(["tag", "7"])", message(R"(invalid type: string "7", expected i64)")},
        {R"("unified")", message(R"(invalid type: string "unified", expected internally tagged enum Scope)")},
        {R"(null)", message("invalid type: null, expected internally tagged enum Scope")},
        {R"(3)", message("invalid type: integer `3`, expected internally tagged enum Scope")},
    };
    expect_table(cases, core::read_json_value<Scope>);
}

// Field order is free and an unknown user key is ignored. The port is a u16: 0 and 65535 pass,
// while 65536 and -1 fail as invalid values. 1e3 fails by type as a float and is shown as 1000.0.
// Security follows the enumeration rules, so {"tls": null} reads as tls. The array form needs
// exactly three elements.
TEST(ServerConfigReader, ObjectOrThreeElementArray) {
    const ServerConfig imap{"imap.example.org", 993, Security::tls};
    const ReaderCase<ServerConfig> cases[] = {
        {R"({"host": "imap.example.org", "port": 993, "security": "tls"})", imap},
        {R"({"security": "tls", "port": 993, "host": "imap.example.org", "user": 1})", imap},
        {R"(["imap.example.org", 993, "tls"])", imap},
        {R"(["imap.example.org", 993, {"tls": null}])", imap},
        {R"({"host": "", "port": 0, "security": "start_tls"})", ServerConfig{"", 0, Security::start_tls}},
        {R"({"host": "h", "port": 65535, "security": "tls"})", ServerConfig{"h", 65535, Security::tls}},
        {R"({"host": "h", "port": 65536, "security": "tls"})",
         message("invalid value: integer `65536`, expected u16")},
        {R"({"host": "h", "port": -1, "security": "tls"})", message("invalid value: integer `-1`, expected u16")},
        {R"({"host": "h", "port": 993.0, "security": "tls"})",
         message("invalid type: floating point `993.0`, expected u16")},
        {R"({"host": "h", "port": 1e3, "security": "tls"})",
         message("invalid type: floating point `1000.0`, expected u16")},
        {R"({"host": "h", "port": "993", "security": "tls"})",
         message(R"(invalid type: string "993", expected u16)")},
        {R"({"host": "h", "port": 993, "security": "TLS"})",
         message("unknown variant `TLS`, expected `tls` or `start_tls`")},
        {R"({"host": "h", "port": 993, "security": {"tls": true}})", message("invalid type: boolean `true`, expected unit")},
        {R"({"security": "tls"})", message("missing field `host`")},
        {R"({"host": "h", "security": "tls"})", message("missing field `port`")},
        {R"({"host": "h", "port": 1})", message("missing field `security`")},
        {R"({"port": -1, "host": 5})", message("invalid type: integer `5`, expected a string")},
        {R"(["h", 993])", message("invalid length 2, expected struct ServerConfig with 3 elements")},
        {R"([])", message("invalid length 0, expected struct ServerConfig with 3 elements")},
        {R"(["h", 993, "tls", 1])", message("invalid length 4, expected fewer elements in array")},
        {R"("h:993")", message(R"(invalid type: string "h:993", expected struct ServerConfig)")},
        {R"(true)", message("invalid type: boolean `true`, expected struct ServerConfig")},
    };
    expect_table(cases, core::read_json_value<ServerConfig>);
}

// Strings are shown in double quotes with JSON escapes. Numbers and booleans appear in backticks,
// with the largest u64 and negative integers printed exactly. Sequences and maps are named only by
// kind.
TEST(ValueDescription, TextsAreQuotedWithEscapes) {
    const ReaderCase<FlagKind> cases[] = {
        {R"({"seen": "a\"b\nc\\"})", message(R"(invalid type: string "a\"b\nc\\", expected unit)")},
        {R"({"seen": -1.5})", message("invalid type: floating point `-1.5`, expected unit")},
        {R"({"seen": 18446744073709551615})", message("invalid type: integer `18446744073709551615`, expected unit")},
        {R"({"seen": -3})", message("invalid type: integer `-3`, expected unit")},
        {R"({"seen": false})", message("invalid type: boolean `false`, expected unit")},
        {R"({"seen": []})", message("invalid type: sequence, expected unit")},
    };
    expect_table(cases, core::read_json_value<FlagKind>);
}

}  // namespace
}  // namespace ombrelin::app
