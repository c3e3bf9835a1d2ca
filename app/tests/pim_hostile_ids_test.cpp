// Cached provider ids reach a provider only as the item's own path; what the user typed and the
// tokens never reach the log.
#include "pim_commands_fixture.hpp"

namespace ombrelin::app::test {
namespace {

using core::Provider;

// Start instant for every cached event here; each event runs from it to 60 seconds later.
const std::int64_t nine = at("2026-03-10T09:00:00Z");

// Builds the exact error text a refused id produces, with the id embedded verbatim. The same text
// is expected both as the command's answer and in the failed announcement on the channel.
std::string refused_id(const std::string& id) { return "invalid input: ungültige Kennung „" + id + "“"; }

// An id that no encoding makes safe ("", "."-segments that would name the collection or its
// parent) is refused before anything is sent; any other goes out fully encoded as one segment.
TEST_F(PimCommandsTest, CachedIdsReachTheProviderOnlyAsTheirOwnEncodedPath) {
    // One hostile id for one command and provider; an empty target means the fake provider gets no
    // script and the command must refuse before sending.
    struct Case {
        Provider provider;
        std::string command;  // delete_event or delete_contact
        std::string id;
        std::string target;   // none: refused before sending
    };
    // The mixed id is percent-encoded whole ("/" to %2F, "?" to %3F, "#" to %23) so it stays one
    // path segment; the Gmail event target keeps its own "?sendUpdates=all" after that segment.
    // The Gmail contact cases are refused even for that id, because people names follow the
    // stricter rule noted below.
    const Case cases[] = {
        {Provider::microsoft, "delete_event", "a/../b?c#d", "/v1.0/me/events/a%2F..%2Fb%3Fc%23d"},
        {Provider::microsoft, "delete_event", "..", ""},
        {Provider::microsoft, "delete_event", "", ""},
        {Provider::gmail, "delete_event", "a/../b?c#d", "/calendar/v3/calendars/cal/events/a%2F..%2Fb%3Fc%23d?sendUpdates=all"},
        {Provider::gmail, "delete_event", "..", ""},
        {Provider::gmail, "delete_event", "", ""},
        {Provider::microsoft, "delete_contact", "a/../b?c#d", "/v1.0/me/contacts/a%2F..%2Fb%3Fc%23d"},
        {Provider::microsoft, "delete_contact", "..", ""},
        {Provider::microsoft, "delete_contact", "", ""},
        // People names must be "people/" and letters, digits, "-" or "_".
        {Provider::gmail, "delete_contact", "a/../b?c#d", ""},
        {Provider::gmail, "delete_contact", "people/../x", ""},
        {Provider::gmail, "delete_contact", "people/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " \"" + c.id + "\"");
        // Each case starts with no accounts, so the rows and provider ids of earlier cases cannot
        // be matched by this one.
        exec("DELETE FROM accounts");
        const store::Account account = pim_account(c.provider);
        std::int64_t id = 0;
        std::string rows_sql;
        // The cached row goes into the table its command deletes from; rows_sql later counts
        // whether that very row survived.
        if (c.command == "delete_event") {
            id = cache_event(calendar_of(account, "cal"), c.id, nine, nine + 60);
            rows_sql = "SELECT count(*) FROM pim_events WHERE id = " + std::to_string(id);
        } else {
            id = cache_contact(account, c.id, "Anna");
            rows_sql = "SELECT count(*) FROM pim_contacts WHERE id = " + std::to_string(id);
        }
        // Only cases that are expected to send script the fake, so a refused case that sent
        // anything would show up in sent().
        if (!c.target.empty()) fake(c.provider).answer("DELETE", c.target, 204, "");
        // Draining the channel and the sent list here leaves only the command's own effects for
        // the checks below.
        channel();
        sent();

        // The command is given the local row id; the provider id it acts on comes from the cache.
        const std::string answer = call(c.command, R"({"id": )" + std::to_string(id) + R"(, "scope": "this"})");
        // Refused: the error is the answer, nothing goes out, the cached row is still there, and
        // the channel reports the account as changed and then as failed with the same text.
        if (c.target.empty()) {
            EXPECT_EQ(answer, error(refused_id(c.id)));
            EXPECT_EQ(sent(), std::vector<std::string>{});
            EXPECT_EQ(count(rows_sql), 1);
            EXPECT_EQ(channel(), (std::vector<std::string>{changed(account), failed(account, refused_id(c.id))}));
        } else {
            // Accepted: the answer is null, exactly one DELETE goes to the encoded target, and
            // after the 204 the cached row is gone.
            EXPECT_EQ(answer, "null");
            EXPECT_EQ(sent(), std::vector<std::string>{"DELETE " + c.target});
            EXPECT_EQ(count(rows_sql), 0);
        }
    }
}

// Every line any part writes, at every level, while commands fail and succeed with marked input.
TEST_F(PimCommandsTest, NoLogLineCarriesInputCommentsOrTokens) {
    // Lets every level and target through, so debug lines are recorded as well; the previous
    // filter is put back once the commands have run.
    const auto previous = core::set_log_filter([](core::LogLevel, std::string_view) { return true; });
    const store::Account account = pim_account(Provider::microsoft);
    // A cached access token carrying the marker. The header check below shows that it was really
    // sent, so its absence from the log is meaningful.
    auth::Tokens tokens;
    tokens.access_token = "MARKER-TOKEN";
    engine->cache_access_token(account.id, sync::TokenKind::Graph, tokens);
    const store::Calendar calendar = calendar_of(account, "cal");
    const std::int64_t event = cache_event(calendar, "e1", nine, nine + 60);
    const std::int64_t contact = cache_contact(account, "c1", "Anna");
    // Three of the five commands get scripted refusals; five warnings are expected in all, so
    // every command logs a failure.
    graph.refuse("POST", "/v1.0/me/events/e1/accept", 500, "kaputt");
    graph.refuse("PATCH", "/v1.0/me/contacts/c1", 400, "abgelehnt");
    graph.refuse("POST", "/v1.0/me/calendars/cal/events", 403, "nein");
    // Every free-text field carries the same marker, so any field echoed into a log line is caught
    // by the one search below.
    const std::string fields = R"({"given_name": "MARKER-FIELD", "notes": "MARKER-FIELD"})";
    const std::string input =
        R"({"calendar_id": )" + std::to_string(calendar.id) +
        R"(, "subject": "MARKER-FIELD", "start": "2026-03-10T09:00", "end": "2026-03-10T10:00", "all_day": false,
           "time_zone": "Europe/Berlin", "location": "MARKER-FIELD", "body": "MARKER-FIELD", "attendees": [],
           "reminder_minutes": null, "show_as": "busy", "recurrence": null})";

    call("respond_event", R"({"id": )" + std::to_string(event) +
                              R"(, "response": "accepted", "comment": "MARKER-COMMENT", "scope": "this"})");
    call("update_contact", R"({"id": )" + std::to_string(contact) + R"(, "fields": )" + fields + "}");
    call("create_contact", R"({"account": ")" + core::to_string(account.id) + R"(", "fields": )" + fields + "}");
    call("create_event", R"({"input": )" + input + "}");
    // Replacing "10:00" with "08:00" moves the end to 08:00, before the 09:00 start.
    call("update_event", R"({"id": )" + std::to_string(event) + R"(, "input": )" +
                             replaced(input, "10:00", "08:00") + R"(, "scope": "this"})");
    // Restored before the assertions, so the log checks read a completed recording.
    core::set_log_filter(previous);

    // The requests carried the token; the failures were logged.
    EXPECT_EQ(last_request(graph).headers["authorization"], "Bearer MARKER-TOKEN");
    EXPECT_EQ(warnings().size(), 5u);
    // Each record is flattened to its target, message and every field as name=value. One search
    // for "MARKER" then catches the token, the comment and the field markers in any part of the
    // record.
    for (const core::KeptLogRecord& record : log.records()) {
        std::string line = record.target + " " + record.message;
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find("MARKER"), std::string::npos);
    }
}

}  // namespace
}  // namespace ombrelin::app::test
