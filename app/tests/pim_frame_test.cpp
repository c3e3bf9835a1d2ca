// What every calendar and contact change shares: the lookups that end a command at once, the
// provider stage, the announcements and the access block, and how arguments reach the handlers.
#include "pim_commands_fixture.hpp"

#include <ombrelin_testing/free_port.hpp>

#include <functional>

namespace ombrelin::app::test {
namespace {

using core::Provider;

// Who holds the contact "c1" (Graph) or "people/c1" (Google) that most rows change.
enum class Holder { graph, google, icloud, fastmail, gmail_with_password, graph_without_secret };

// Changes a case makes beyond the scripted answers: an unreachable People base, or a store
// poisoned when Graph receives the request.
enum class Twist { none, people_unreachable, store_fails_after_the_provider };

// One row of the parameterised test: the block before and after, the command and payload, the
// scripted answers, the expected failure, the requests sent and the contact rows left.
struct FrameCase {
    std::string name;
    Holder holder;
    bool blocked_before;
    std::string command;
    std::string payload;  // "{account}" and "{contact}" stand for the holder's ids
    std::vector<Scripted> answers;
    std::string answer;  // the failure's text; the start of it for an unreachable server
    bool announced;      // pim_changed then pim_failed with the answer's text
    bool blocked_after;
    std::vector<std::string> requests;
    std::vector<std::string> contacts_after;
    Twist twist = Twist::none;
};

// Lets gtest print a case by its name alone.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// An id no created account has, used both in payloads and in the expected "not found" text.
const std::string unknown_account = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string graph_refusal =
    "authentication failed: Microsoft Graph verweigert den Zugriff (Zugriff verweigert). Fehlt die "
    "Admin-Zustimmung für Calendars.ReadWrite / Contacts.ReadWrite?";
const std::string anna_fields = R"({"given_name": "Anna", "surname": "Berg"})";
const std::vector<std::string> graph_contact{"c1 Anna Berg"};
const std::vector<std::string> google_contact{"people/c1 Anna Berg"};

// The refusal for accounts that cannot use calendars. The label is the provider's display name.
std::string refusal(const std::string& label) {
    return "invalid input: Kalender und Kontakte gibt es für " + label + " noch nicht";
}

// The lookup cases keep whatever block they start with and announce nothing. PeopleUnreachable
// expects only the start "network: ", because the rest depends on the failed connection.
const FrameCase frame_cases[] = {
    // The lookups: a missing row or account ends the command before anything else.
    {"UnknownEvent", Holder::graph, true, "delete_event", R"({"id": 999999, "scope": "this"})", {},
     "not found: record", false, true, {}, graph_contact},
    {"UnknownCalendar", Holder::graph, false, "create_event",
     R"({"input": {"calendar_id": 999999, "subject": "Planung", "start": "2026-03-10T09:00", "end": "2026-03-10T10:00",
         "all_day": false, "time_zone": "Europe/Berlin", "location": null, "body": null, "attendees": [],
         "reminder_minutes": null, "show_as": "busy", "recurrence": null}})",
     {}, "not found: record", false, false, {}, graph_contact},
    {"UnknownContact", Holder::google, true, "update_contact", R"({"id": 999999, "fields": {}})", {},
     "not found: record", false, true, {}, google_contact},
    {"UnknownAccount", Holder::graph, false, "create_contact",
     R"({"account": ")" + unknown_account + R"(", "fields": )" + anna_fields + "}", {},
     "not found: account " + unknown_account, false, false, {}, graph_contact},
    {"UnknownAccountRefreshed", Holder::graph, true, "sync_pim", R"({"account": ")" + unknown_account + R"("})", {},
     "not found: account " + unknown_account, false, true, {}, graph_contact},
    // Accounts without calendars: refused by the provider check, announced, never blocked.
    {"ICloud", Holder::icloud, false, "create_contact", R"({"account": "{account}", "fields": )" + anna_fields + "}", {},
     refusal("iCloud"), true, false, {}, graph_contact},
    {"Fastmail", Holder::fastmail, false, "create_contact", R"({"account": "{account}", "fields": )" + anna_fields + "}",
     {}, refusal("Fastmail"), true, false, {}, graph_contact},
    {"GmailWithPassword", Holder::gmail_with_password, false, "create_contact",
     R"({"account": "{account}", "fields": )" + anna_fields + "}", {}, refusal("Gmail"), true, false, {}, graph_contact},
    // Access refused: the account is blocked, the row stays as it was.
    {"GraphRefusesAccess", Holder::graph, false, "update_contact", R"({"id": {contact}, "fields": )" + anna_fields + "}",
     {{"PATCH", "/v1.0/me/contacts/c1", 403, testing::provider_error_body(403, "Zugriff verweigert")}}, graph_refusal,
     true, true, {"PATCH /v1.0/me/contacts/c1"}, graph_contact},
    {"GoogleRefusesAccess", Holder::google, false, "delete_contact", R"({"id": {contact}})",
     {{"DELETE", "/v1/people/c1:deleteContact", 401, testing::provider_error_body(401, "Anmeldung abgelaufen")}},
     "authentication failed: Google verweigert den Zugriff: Anmeldung abgelaufen", true, true,
     {"DELETE /v1/people/c1:deleteContact"}, google_contact},
    {"NoStoredSecret", Holder::graph_without_secret, false, "create_contact",
     R"({"account": "{account}", "fields": )" + anna_fields + "}", {},
     "authentication failed: Keine gespeicherten Zugangsdaten", true, true, {}, graph_contact},
    // Other failures leave the block as it was, either way.
    {"GraphUnavailable", Holder::graph, true, "delete_contact", R"({"id": {contact}})",
     {{"DELETE", "/v1.0/me/contacts/c1", 503, testing::provider_error_body(503, "Wartung")}},
     "network: Microsoft Graph 503 Service Unavailable: Wartung", true, true, {"DELETE /v1.0/me/contacts/c1"},
     graph_contact},
    {"PeopleUnreachable", Holder::google, false, "delete_contact", R"({"id": {contact}})", {}, "network: ", true, false,
     {}, google_contact, Twist::people_unreachable},
    // The provider deleted the contact, the store cannot follow: reported, the row stays.
    {"StoreFailsAfterTheProvider", Holder::graph, false, "delete_contact", R"({"id": {contact}})",
     {{"DELETE", "/v1.0/me/contacts/c1", 204, ""}}, "storage: cache lock poisoned", true, false,
     {"DELETE /v1.0/me/contacts/c1"}, graph_contact, Twist::store_fails_after_the_provider},
};

class Frame : public PimCommandsTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    // Builds the account for a Holder. The password accounts are the ones the provider check
    // refuses.
    store::Account holder(Holder kind) {
        switch (kind) {
            case Holder::graph: return pim_account(Provider::microsoft);
            case Holder::google: return pim_account(Provider::gmail);
            case Holder::icloud: return password_account(Provider::icloud);
            case Holder::fastmail: return password_account(Provider::fastmail);
            case Holder::gmail_with_password: return password_account(Provider::gmail);
            case Holder::graph_without_secret: {
                // Created with false and then stripped of its secret, so the command finds no
                // stored credentials.
                const store::Account account = pim_account(Provider::microsoft, false);
                EXPECT_TRUE(engine->secrets().delete_secret(account.id));
                return account;
            }
        }
        // Reached only for a value outside the enumerators.
        return {};
    }
};

TEST_P(Frame, LookupsProviderStageAnnouncementsAndBlock) {
    const FrameCase& c = GetParam();
    if (c.twist == Twist::people_unreachable) {
        // Points the People base at a loopback port from free_loopback_port, so People requests
        // fail to connect and no request is recorded.
        options.pim.people_base = "https://127.0.0.1:" + std::to_string(testing::free_loopback_port()) + "/v1";
        // The engine is rebuilt so the changed option takes effect.
        make_engine();
    }
    const store::Account account = holder(c.holder);
    const std::int64_t contact = cache_contact(account, c.holder == Holder::google ? "people/c1" : "c1", "Anna Berg");
    engine->set_pim_blocked(account.id, c.blocked_before);
    // Only Google holders script the Google fake. All others, including password accounts with no
    // answers, script the Graph fake.
    script(c.holder == Holder::google ? Provider::gmail : Provider::microsoft, c.answers);
    if (c.twist == Twist::store_fails_after_the_provider) {
        // The store is poisoned as the request reaches Graph. The case still expects the DELETE to
        // be recorded with its 204, so the provider's side completes and only the store fails.
        graph.server().set_arrival_hook([this](const testing::RecordedRequest&) {
            poison_store();
            return false;
        });
    }
    // Takes what setup announced, so the checks below see only the command's announcements.
    channel();

    const std::string shown_answer = call(
        c.command, replaced(replaced(c.payload, "{account}", core::to_string(account.id)), "{contact}", std::to_string(contact)));

    // Every case must at least start with its error. All cases except the unreachable one must
    // match it exactly.
    ASSERT_TRUE(shown_answer.starts_with(error(c.answer))) << shown_answer;
    if (c.twist != Twist::people_unreachable) {
        EXPECT_EQ(shown_answer, error(c.answer));
    }
    const std::string text = shown_answer.substr(error("").size());
    if (c.announced) {
        EXPECT_EQ(channel(), (std::vector<std::string>{changed(account), failed(account, text)}));
        // Each announced failure is also logged once as a warning with the "calendar/contacts: "
        // prefix.
        EXPECT_EQ(warnings(), std::vector<std::string>{"calendar/contacts: " + text});
    } else {
        EXPECT_EQ(channel(), std::vector<std::string>{});
        EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
    EXPECT_EQ(sync::is_pim_blocked(*engine, account.id), c.blocked_after);
    EXPECT_EQ(sent(), c.requests);
    // The contact must still be there in every case, including when the provider deleted it but
    // the store failed.
    EXPECT_EQ(file_rows("SELECT remote_id || ' ' || name FROM pim_contacts WHERE account_id = '" +
                        core::to_string(account.id) + "' ORDER BY 1"),
              c.contacts_after);
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, Frame, ::testing::ValuesIn(frame_cases),
                         [](const ::testing::TestParamInfo<FrameCase>& row) { return row.param.name; });

// pim_accounts shows the block that a refusal set, until a later change of the account succeeds.
TEST_F(PimCommandsTest, AnAccessRefusalShowsAsBlockedUntilTheNextSuccess) {
    struct Case {
        Provider provider;
        std::string contact;
        std::string target;
        int refused_with;
    };
    const Case cases[] = {
        {Provider::microsoft, "c1", "/v1.0/me/contacts/c1", 403},
        {Provider::gmail, "people/c1", "/v1/people/c1:deleteContact", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const store::Account account = pim_account(c.provider);
        const std::int64_t contact = cache_contact(account, c.contact, "Anna Berg");
        // The start of pim_accounts' answer for this account. Only the blocked value differs
        // between the two checks.
        const std::string status = R"([{"account":")" + core::to_string(account.id) + R"(","blocked":)";
        const std::string payload = R"({"id": )" + std::to_string(contact) + "}";
        // The fake refuses the DELETE first, then answers 204 for the second attempt.
        fake(c.provider).refuse("DELETE", c.target, c.refused_with, "nein");
        ASSERT_TRUE(call("delete_contact", payload).starts_with(error("authentication failed: ")));
        EXPECT_EQ(call("pim_accounts", "{}"), status + "true}]");

        fake(c.provider).answer("DELETE", c.target, 204, "");
        EXPECT_EQ(call("delete_contact", payload), "null");
        EXPECT_EQ(call("pim_accounts", "{}"), status + "false}]");
        // Removes the account so the next case's pim_accounts lists only its own account.
        exec("DELETE FROM accounts");
    }
}

// Arguments are read before a handler runs: a failure there reaches nothing else.
TEST_F(PimCommandsTest, ArgumentsAreReadInTableOrderBeforeTheHandler) {
    const store::Account account = pim_account(Provider::microsoft);
    const store::Calendar calendar = calendar_of(account);
    // A real event id lets the respond_event cases fail on their other arguments. Its row is
    // checked unchanged at the end.
    const std::int64_t event = cache_event(calendar, "e1", at("2026-03-10T09:00:00Z"), at("2026-03-10T10:00:00Z"));
    struct Case {
        std::string command;
        std::string payload;
        std::string answer;
    };
    const std::string invalid = "invalid args ";
    // The respond_event case with both a bad response and a bad scope reports only the response,
    // which is read first. Missing keys and wrong types each name the key and the command.
    const Case cases[] = {
        {"create_contact", R"({"fields": {}})",
         error(invalid + "`account` for command `create_contact`: command create_contact missing required key account")},
        {"create_contact", R"({"account": null, "fields": {}})",
         error(invalid + "`account` for command `create_contact`: invalid type: null, expected a formatted UUID string")},
        {"respond_event", R"({"id": )" + std::to_string(event) + R"(, "response": "maybe", "scope": "all"})",
         error(invalid + "`response` for command `respond_event`: unknown variant `maybe`, expected one of `none`, "
                           "`organizer`, `accepted`, `tentative`, `declined`, `not_responded`")},
        {"respond_event", R"({"id": )" + std::to_string(event) + R"(, "response": "accepted", "scope": "all"})",
         error(invalid + "`scope` for command `respond_event`: unknown variant `all`, expected `this` or `series`")},
        {"respond_event", R"({"id": )" + std::to_string(event) + R"(, "response": "accepted", "comment": 5, "scope": "this"})",
         error(invalid + "`comment` for command `respond_event`: invalid type: integer `5`, expected a string")},
        {"set_calendar_hidden", R"({"id": 1})",
         error(invalid + "`hidden` for command `set_calendar_hidden`: command set_calendar_hidden missing required "
                           "key hidden")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload);
        EXPECT_EQ(call(c.command, c.payload), c.answer);
        EXPECT_EQ(sent(), std::vector<std::string>{});
        EXPECT_EQ(channel(), std::vector<std::string>{});
    }
    EXPECT_EQ(file_rows("SELECT remote_id FROM pim_events"), std::vector<std::string>{"e1"});
}

// The four reads run inside the dispatcher: the answer is there when it returns.
TEST_F(PimCommandsTest, TheReadsAnswerBeforeTheDispatcherReturns) {
    // One payload carries id, hidden and query, so each of the four commands finds the keys it
    // needs.
    for (const std::string command : {"calendars", "set_calendar_hidden", "pim_accounts", "address_book"}) {
        SCOPED_TRACE(command);
        // Shared so the callback's copy and this test see the same slot once the answer arrives.
        auto answered = std::make_shared<std::optional<InvocationAnswer>>();
        Invocation invocation{command, std::string(R"({"id": 1, "hidden": true, "query": ""})"),
                              [answered](InvocationAnswer answer) { *answered = std::move(answer); }};
        // The answer must already be set when dispatch_command returns, with no waiting in
        // between.
        ASSERT_TRUE(dispatch_command(app(), invocation));
        ASSERT_TRUE(answered->has_value());
        EXPECT_FALSE(shown(**answered).starts_with("error: ")) << shown(**answered);
    }
}

}  // namespace
}  // namespace ombrelin::app::test
