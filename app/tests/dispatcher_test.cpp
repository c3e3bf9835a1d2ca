// The command dispatcher through its invocation seam: names, argument reading, answers and the
// command log, with test handlers that record what they were given.

#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"

#include "app_bridge/record_writers.hpp"
#include "app_bridge/result_writers.hpp"
#include "recording_handlers.hpp"

#include <mail_core/json_writer.hpp>
#include <mail_core/log.hpp>
#include <mail_sync/runtime.hpp>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrelin::app {
namespace {

using testing::Recorder;
using Body = std::variant<std::string, RawBytesPayload>;

// Build the expected answer: a JSON text for success or a failure text.
InvocationAnswer ok(std::string json) { return json; }
InvocationAnswer failure(std::string text) { return std::unexpected(std::move(text)); }
// The answer as a failure message shows it.
std::string shown(const InvocationAnswer& answer) { return answer ? "value " + *answer : "failure " + answer.error(); }

// Calls a command as the bridge does and waits for its answer. The callback holds the promise
// through a shared pointer because it may run on a runtime thread after `invoke_command` returns;
// `future.get` blocks until then.
InvocationAnswer call(App& app, std::string command, Body payload) {
    auto answer = std::make_shared<std::promise<InvocationAnswer>>();
    auto future = answer->get_future();
    invoke_command(app, Invocation{std::move(command), std::move(payload),
                                   [answer](InvocationAnswer given) { answer->set_value(std::move(given)); }});
    return future.get();
}

// Builds the text of a failure to read one argument, as the dispatcher words it.
std::string invalid(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

// `runtime` and `recorder` are declared before `app`, so they are built first and can be passed to
// its constructor.
class Dispatch : public ::testing::Test {
protected:
    sync::Runtime runtime{2};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    App app{testing::recording_handlers(recorder), runtime.executor()};

    // Registers the application state; every command apart from `provider_preset` needs it.
    void SetUp() override { app.manage(std::make_shared<AppState>()); }
};

// One call with its payload and the answer expected, plus what the recording handler must have
// seen.
struct Case {
    std::string command;
    Body payload;
    InvocationAnswer answer;
    // What the handler was given; none when it must not have run.
    std::optional<std::string> arguments;
    // The handler's failure, when it fails.
    std::optional<std::string> fails_with = std::nullopt;
};

TEST_F(Dispatch, ReadsArgumentsInTableOrderAndAnswersWithJsonOrText) {
    // The account id in the canonical lower-case hyphenated form, the one all four accepted
    // spellings are written back as.
    const std::string account = R"("0f8fad5b-d9cb-469f-a165-70867728950e")";
    // The recording handler answers `create_tag` with a default tag, written as the dispatcher
    // writes it.
    const std::string default_tag = core::write_json(store::Tag{});
    // The required fields of `respond_event`. The cases vary only the optional `comment`.
    const std::string comment_base = R"("id": 7, "response": "accepted", "scope": "this")";
    const Case cases[] = {
        // A required argument that is missing fails before the handler runs.
        {"set_flag", R"({"ids": [1, 2], "flag": "seen"})",
         failure(invalid("on", "set_flag", "command set_flag missing required key on")), std::nullopt},
        {"set_flag", R"({"ids": [1, 2], "flag": "seen", "on": true})", ok("null"), R"([1,2], "seen", true)"},
        // An optional one may be missing or null.
        {"sync_now", "{}", ok("null"), "none"},
        {"sync_now", R"({"account": null})", ok("null"), "none"},
        {"sync_now", R"({"account": "x"})",
         failure(invalid("account", "sync_now",
                         "UUID parsing failed: invalid length: expected length 32 for simple format, found 1")),
         std::nullopt},
        // Bridge names are camelCase; the snake_case key is an unknown one.
        {"open_message", R"({"id": 5, "allow_remote_once": true})",
         failure(invalid("allowRemoteOnce", "open_message", "command open_message missing required key allowRemoteOnce")),
         std::nullopt},
        {"open_message", R"({"id": 5, "allowRemoteOnce": true, "extra": [1]})",
         ok(R"({"document":"","blocked_remote":0,"remote_allowed":false,"attachments":[]})"), "5, true"},
        {"update_tag", R"({"id": 1, "name": "Rot"})",
         failure(invalid("color", "update_tag", "command update_tag missing required key color")), std::nullopt},
        {"create_tag", R"({"name": "Rot"})", ok(default_tag), R"("Rot", none)"},
        // Integers are signed 64-bit JSON integers, never fractions or texts.
        {"thread", R"({"thread": 5.0})",
         failure(invalid("thread", "thread", "invalid type: floating point `5.0`, expected i64")), std::nullopt},
        {"thread", R"({"thread": "5"})", failure(invalid("thread", "thread", R"(invalid type: string "5", expected i64)")),
         std::nullopt},
        {"thread", R"({"thread": 9223372036854775807})", ok("[]"), "9223372036854775807"},
        {"thread", R"({"thread": -9223372036854775808})", ok("[]"), "-9223372036854775808"},
        {"thread", R"({"thread": 9223372036854775808})",
         failure(invalid("thread", "thread", "invalid value: integer `9223372036854775808`, expected i64")),
         std::nullopt},
        {"thread", R"({"thread": null})", failure(invalid("thread", "thread", "invalid type: null, expected i64")),
         std::nullopt},
        // A payload that is not an object fails every argument with the reader's reason: no
        // argument is taken as absent (sync_now would sync every account), and a command without
        // arguments reads none, as with raw bytes.
        {"thread", "[5]", failure(invalid("thread", "thread", "invalid type: sequence, expected a map")), std::nullopt},
        {"thread", "not json", failure(invalid("thread", "thread", "expected value at line 1 column 2")), std::nullopt},
        {"sync_now", "[null]", failure(invalid("account", "sync_now", "invalid type: sequence, expected a map")),
         std::nullopt},
        {"sync_now", R"("abc")", failure(invalid("account", "sync_now", R"(invalid type: string "abc", expected a map)")),
         std::nullopt},
        {"sync_pim", "null", failure(invalid("account", "sync_pim", "invalid type: null, expected a map")), std::nullopt},
        {"sync_pim", "5 5", failure(invalid("account", "sync_pim", "trailing characters at line 1 column 3")), std::nullopt},
        {"tags", "7", ok("[]"), ""},
        {"thread", RawBytesPayload{},
         failure(invalid("thread", "thread",
                         "command thread expected a value for key thread but the IPC call used a bytes payload")),
         std::nullopt},
        {"tags", RawBytesPayload{}, ok("[]"), ""},
        // The attachment index is unsigned 64-bit.
        {"save_attachment", R"({"id": 1, "index": -1, "filename": "a.pdf"})",
         failure(invalid("index", "save_attachment", "invalid value: integer `-1`, expected u64")), std::nullopt},
        {"save_attachment", R"({"id": 1, "index": 18446744073709551615, "filename": "a.pdf"})", ok(R"("")"),
         R"(1, 18446744073709551615, "a.pdf")"},
        // Names are exact and whole: a NUL ends no name, and is written out in the answer.
        {"Tags", "{}", failure("Command Tags not found"), std::nullopt},
        {"tags ", "{}", failure("Command tags  not found"), std::nullopt},
        {std::string("tags\0", 5), "{}", failure("Command tags\\u0000 not found"), std::nullopt},
        {std::string("tags\0x", 6), "{}", failure("Command tags\\u0000x not found"), std::nullopt},
        {"\ttags\n", "{}", failure("Command \\u0009tags\\u000a not found"), std::nullopt},
        {"archive", R"({"ids": [3]})", ok("null"), "[3]"},
        {"create_tag", R"({"name": "Rot", "color": "#c00"})", failure("Ein Tag mit diesem Namen gibt es schon."),
         R"("Rot", "#c00")", "Ein Tag mit diesem Namen gibt es schon."},
        // Account ids in all four forms, written back in the one lower-case form.
        {"mark_all_read", R"({"account": "0f8fad5b-d9cb-469f-a165-70867728950e"})", ok("null"), account},
        {"mark_all_read", R"({"account": "0F8FAD5BD9CB469FA16570867728950E"})", ok("null"), account},
        {"mark_all_read", R"({"account": "{0f8fad5b-d9cb-469f-a165-70867728950e}"})", ok("null"), account},
        {"mark_all_read", R"({"account": "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})", ok("null"), account},
        {"oauth_sign_in", R"({"provider": "gmail", "email": "anna@example.org"})",
         ok(R"("00000000-0000-0000-0000-000000000000")"), R"("gmail", "anna@example.org", none)"},
        // Instants are read with their offset and kept in UTC.
        {"events", R"({"start": "2024-05-01T10:00:00+02:00", "end": "2024-05-01T12:30:00.5Z"})", ok("[]"),
         R"("2024-05-01T08:00:00Z", "2024-05-01T12:30:00.500Z")"},
        {"messages", R"({"scope": {"kind": "folder", "folder": 4}, "filter": "unread", "before": "2024-05-01T10:00:00Z"})",
         ok("[]"), R"({"kind":"folder","folder":4}, "unread", "2024-05-01T10:00:00Z")"},
        // An optional text: absent, null, a text, or a failure for anything else.
        {"respond_event", "{" + comment_base + "}", ok("null"), R"(7, "accepted", none, "this")"},
        {"respond_event", "{" + comment_base + R"(, "comment": null})", ok("null"), R"(7, "accepted", none, "this")"},
        {"respond_event", "{" + comment_base + R"(, "comment": "Bis dann"})", ok("null"),
         R"(7, "accepted", "Bis dann", "this")"},
        {"respond_event", "{" + comment_base + R"(, "comment": 5})",
         failure(invalid("comment", "respond_event", "invalid type: integer `5`, expected a string")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + (std::holds_alternative<std::string>(c.payload)
                                            ? std::get<std::string>(c.payload)
                                            : std::string("<bytes>")));
        // Clears calls and failures left by the previous case, then arms this case's failure if it
        // has one.
        recorder->clear();
        if (c.fails_with) recorder->fail(c.command, *c.fails_with);
        const auto answer = call(app, c.command, c.payload);
        EXPECT_EQ(answer, c.answer) << shown(answer);
        const auto calls = recorder->calls();
        // With no arguments expected, the handler must not have run: reading the arguments failed,
        // or the command name is unknown.
        if (!c.arguments) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // The handler ran exactly once, with the command name and its arguments rendered as the
        // recorder shows them.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, c.command);
        EXPECT_EQ(calls[0].arguments, *c.arguments);
    }
}

// Every call is answered, however deep its arguments nest, and an answer quotes at most a few
// hundred bytes of what it was sent.
TEST_F(Dispatch, HugeAndDeepInputIsAnsweredWithShortTexts) {
    // Nesting 100,000 levels deep must end at the reader's recursion limit instead of overflowing
    // the stack.
    const std::size_t deep = 100'000;
    const std::string nested = std::string(deep, '[') + std::string(deep, ']');
    const std::string megabyte(1 << 20, 'x');
    std::string umlauts;
    // 2^19 two-byte characters make a megabyte. The quote of the name stops at 100 characters (200
    // bytes), on a character boundary.
    for (int i = 0; i < 1 << 19; ++i) umlauts += "\u00E4";
    std::string hundred_umlauts;
    for (int i = 0; i < 100; ++i) hundred_umlauts += "\u00E4";
    // Quoted texts are cut to 200 bytes and followed by an ellipsis.
    const std::string excerpt = std::string(200, 'x') + "\u2026";
    const Case cases[] = {
        {megabyte, "{}", failure("Command " + excerpt + " not found"), std::nullopt},
        {umlauts, "{}", failure("Command " + hundred_umlauts + "\u2026 not found"), std::nullopt},
        {"thread", R"({"thread": ")" + megabyte + R"("})",
         failure(invalid("thread", "thread", "invalid type: string \"" + excerpt + "\", expected i64")), std::nullopt},
        {"set_flag", R"({"ids": [1], "flag": ")" + megabyte + R"(", "on": true})",
         failure(invalid("flag", "set_flag", "unknown variant `" + excerpt + "`, expected `seen` or `flagged`")),
         std::nullopt},
        {"thread", R"({"thread": )" + nested + "}", failure(invalid("thread", "thread", "recursion limit exceeded")),
         std::nullopt},
        {"set_flag", R"({"ids": )" + nested + R"(, "flag": "seen", "on": true})",
         failure(invalid("ids", "set_flag", "recursion limit exceeded")), std::nullopt},
        {"sync_now", nested, failure(invalid("account", "sync_now", "invalid type: sequence, expected a map")),
         std::nullopt},
        {"sync_now", std::string(deep, '['), failure(invalid("account", "sync_now", "recursion limit exceeded at line 1 column 129")), std::nullopt},
        {"sync_now", std::string(deep, '{'), failure(invalid("account", "sync_now", "key must be a string at line 1 column 2")), std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace shows only the first 20 bytes of each field.
        SCOPED_TRACE(c.command.substr(0, 20) + " " + std::get<std::string>(c.payload).substr(0, 20));
        recorder->clear();
        const auto answer = call(app, c.command, c.payload);
        EXPECT_EQ(answer, c.answer) << shown(answer).substr(0, 300);
        // An answer stays under 600 bytes, whatever the size of the input it quotes.
        EXPECT_LT(answer ? answer->size() : answer.error().size(), 600u);
        // None of these inputs reaches a handler.
        EXPECT_TRUE(recorder->calls().empty());
    }
}

TEST_F(Dispatch, OnlyTheProviderPresetRunsWithoutState) {
    // This app never gets `manage` called, so it has no state registered.
    App without_state(testing::recording_handlers(recorder), runtime.executor());
    EXPECT_EQ(call(without_state, "provider_preset", R"({"email": "anna@gmx.de"})"),
              ok(core::write_json(app::ProviderPreset{})));
    EXPECT_EQ(call(without_state, "tags", "{}"),
              failure("Command tags cannot run before the application state is registered"));
    EXPECT_EQ(call(without_state, "archive", R"({"ids": []})"),
              failure("Command archive cannot run before the application state is registered"));
    // Only `provider_preset` reached its handler; the other two were refused before their
    // arguments were handed over.
    ASSERT_EQ(recorder->calls().size(), 1u);
    EXPECT_EQ(recorder->calls()[0].arguments, R"("anna@gmx.de", none)");
}

TEST_F(Dispatch, ACommandWithoutHandlerReadsItsArgumentsAndSaysSo) {
    // No handlers are registered, but the arguments are still read first. A bad `flag` is
    // therefore reported as an argument failure, not as a missing handler.
    App bare(CommandHandlers(), runtime.executor());
    bare.manage(std::make_shared<AppState>());
    const Case cases[] = {
        {"tags", "{}", failure("Command tags has no handler"), std::nullopt},
        {"provider_preset", R"({"email": "a@b"})", failure("Command provider_preset has no handler"), std::nullopt},
        {"set_flag", R"({"ids": [1], "flag": "seen", "on": false})", failure("Command set_flag has no handler"),
         std::nullopt},
        {"set_flag", R"({"ids": [1], "flag": "read", "on": false})",
         failure(invalid("flag", "set_flag", "unknown variant `read`, expected `seen` or `flagged`")), std::nullopt},
        {"Sidebar", "{}", failure("Command Sidebar not found"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(bare, c.command, c.payload), c.answer);
    }
}

// The bridge's table, as the front end relies on it.
TEST(CommandTable, HasTheFortyOneCommandsWithTheirModesAndArguments) {
    // One expected table entry: its name, how it runs, what it receives and the arguments as
    // described in the table.
    struct Row {
        std::string_view name;
        CommandMode mode;
        Receives receives;
        std::string_view arguments;
    };
    constexpr auto inline_call = CommandMode::inline_call;
    constexpr auto task = CommandMode::task;
    constexpr auto state = Receives::state;
    // Compared entry by entry in order, so the table's order is part of what is checked.
    const Row expected[] = {
        {"tags", inline_call, state, "none"},
        {"thread", inline_call, state, "thread: integer"},
        {"sidebar", inline_call, state, "none"},
        {"messages", inline_call, state, "scope: Scope, filter: MessageFilter, before?: instant"},
        {"search", inline_call, state, "query: text, account?: account id"},
        {"contacts", inline_call, state, "prefix: text"},
        {"create_tag", inline_call, state, "name: text, color?: text"},
        {"update_tag", inline_call, state, "id: integer, name: text, color: text"},
        {"allow_remote", inline_call, state, "scope: text, value: text"},
        {"provider_preset", inline_call, Receives::arguments_only, "email: text, provider?: Provider"},
        {"save_oauth_client", inline_call, state,
         "provider: Provider, clientId: text, clientSecret?: text, tenant?: text"},
        {"oauth_status", inline_call, state, "none"},
        {"oauth_cancel", inline_call, state, "none"},
        {"calendars", inline_call, state, "none"},
        {"set_calendar_hidden", inline_call, state, "id: integer, hidden: boolean"},
        {"pim_accounts", inline_call, state, "none"},
        {"address_book", inline_call, state, "account?: account id, query: text"},
        {"set_flag", task, state, "ids: integer list, flag: FlagKind, on: boolean"},
        {"archive", task, state, "ids: integer list"},
        {"trash", task, state, "ids: integer list"},
        {"move_to_folder", task, state, "ids: integer list, folder: integer"},
        {"mark_all_read", task, state, "account: account id"},
        {"set_tag", task, state, "ids: integer list, tag: integer, on: boolean"},
        {"delete_tag", task, state, "id: integer"},
        {"open_message", task, state, "id: integer, allowRemoteOnce: boolean"},
        {"reply_context", task, state, "id: integer"},
        {"save_attachment", task, Receives::app_and_state, "id: integer, index: unsigned integer, filename: text"},
        {"send", task, state, "draft: DraftDto"},
        {"sync_now", task, state, "account?: account id"},
        {"add_account", task, state, "input: NewAccount"},
        {"oauth_sign_in", task, Receives::app_and_state, "provider: Provider, email: text, name?: text"},
        {"remove_account", task, state, "account: account id"},
        {"events", task, state, "start: instant, end: instant"},
        {"sync_pim", task, state, "account?: account id"},
        {"create_event", task, state, "input: EventInput"},
        {"update_event", task, state, "id: integer, input: EventInput, scope: EditScope"},
        {"delete_event", task, state, "id: integer, scope: EditScope"},
        {"respond_event", task, state, "id: integer, response: ResponseStatus, comment?: text, scope: EditScope"},
        {"create_contact", task, state, "account: account id, fields: ContactFields"},
        {"update_contact", task, state, "id: integer, fields: ContactFields"},
        {"delete_contact", task, state, "id: integer"},
    };
    const auto& table = command_table();
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].mode, expected[i].mode);
        EXPECT_EQ(table[i].receives, expected[i].receives);
        EXPECT_EQ(table[i].arguments, expected[i].arguments);
    }
}

// The program registers a handler for every command of the table.
TEST(CommandTable, EveryCommandHasAHandler) {
    // An empty list means every table command has a registered handler.
    EXPECT_EQ(app_command_handlers().without_handler(), std::vector<std::string_view>{});
}

// One debug line per command with its name, mode, duration and outcome; never what it carried.
TEST_F(Dispatch, LogsEveryCommandWithoutItsArgumentsOrAnswer) {
    core::LogCapture capture;
    // Lets only the command log through while the calls run; the filter in place before is
    // restored after them.
    const auto previous = core::set_log_filter([](core::LogLevel, std::string_view target) {
        return target == command_log_target;
    });
    // The handler's failure text carries a secret marker. The outcome in the log must say `failed`
    // without quoting it.
    recorder->fail("send", "SMTP: 535 secret-in-answer");
    call(app, "save_oauth_client", R"({"provider": "gmail", "clientId": "id-1", "clientSecret": "s3cr3t"})");
    call(app, "send", R"({"draft": {"account": "0f8fad5b-d9cb-469f-a165-70867728950e", "to": [], "cc": [], "bcc": [],
                                     "subject": "Gehalt", "text": "geheim", "references": [], "attachments": []}})");
    // Without `clientId` the arguments cannot be read, so the outcome is `invalid args`.
    call(app, "save_oauth_client", R"({"provider": "gmail"})");
    // An unknown name (`Send` differs in case) logs `command not found` as the fourth record.
    call(app, "Send", "{}");
    core::set_log_filter(previous);

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    const std::vector<std::vector<std::string>> expected{
        {"save_oauth_client", "inline", "ok"},
        {"send", "task", "failed"},
        {"save_oauth_client", "inline", "invalid args"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].level, core::LogLevel::debug);
        EXPECT_EQ(records[i].message, "command answered");
        ASSERT_EQ(records[i].fields.size(), 4u);
        EXPECT_EQ(records[i].fields[0], (core::LogField{"command", expected[i][0]}));
        EXPECT_EQ(records[i].fields[1], (core::LogField{"mode", expected[i][1]}));
        // The duration varies from run to run, so only its field name is checked.
        EXPECT_EQ(records[i].fields[2].name, "micros");
        EXPECT_EQ(records[i].fields[3], (core::LogField{"outcome", expected[i][2]}));
    }
    EXPECT_EQ(records[3].message, "command not found");
    for (const auto& record : records) {
        for (const auto& field : record.fields) {
            // No field value may contain an argument, the subject or text of the draft, the
            // handler's failure text, or even an argument's key.
            for (std::string_view secret : {"s3cr3t", "id-1", "Gehalt", "geheim", "secret-in-answer", "clientId"}) {
                EXPECT_EQ(field.value.find(secret), std::string::npos) << field.value;
            }
        }
    }
}

}  // namespace
}  // namespace ombrelin::app
