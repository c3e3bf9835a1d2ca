/*
 * Checks the single-request senders and getters of both providers against one fake HTTPS server.
 * It covers how each status and body becomes a result or a CoreError, which headers go out, that
 * nothing is retried or redirected, that bad zone names and ids are refused before sending, and
 * that transport failures carry the transport's own text. Calls run to completion with
 * run_awaitable and are reduced to an Outcome, so each table row can state its expected result as
 * one comparable value. Both clients reach the same fake because settings_for gives every base the
 * same origin.
 */
#include "mail_pim/requests.hpp"

#include "pim_test_support.hpp"

#include "mail_pim/lenient_json.hpp"

#include "mail_core/error.hpp"

#include <ombrelin_testing/free_port.hpp>
#include <ombrelin_testing/run_awaitable.hpp>

#include <optional>
#include <variant>

namespace ombrelin::pim {
namespace {

using namespace std::chrono_literals;
using core::CoreError;
using testing::run_awaitable;
using test::certificates;

enum class Api { graph, google };
enum class Call { send, get };

// What a call gave: an error, or whether a body came (and, when one did, its "text" member).
struct Outcome {
    std::optional<CoreError> error;
    // has_body separates an answer with no body from a body whose "text" is missing or not a
    // string, which leaves text empty.
    bool has_body = false;
    std::string text;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Gives readable failure output; googletest finds it by argument-dependent lookup.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    if (outcome.error) {
        *out << core::fmt_core_error(*outcome.error);
    } else {
        *out << (outcome.has_body ? "body with text '" + outcome.text + "'" : "no body");
    }
}

Outcome outcome_of(const PimAnswer& answer) {
    // An error leaves has_body false and text empty, the same shape failed builds.
    if (!answer) return Outcome{answer.error(), false, {}};
    // A success without a body compares equal to a default Outcome.
    if (!*answer) return Outcome{};
    const auto* text = json_text(json_member(&**answer, "text"));
    // A body without a string "text" member still counts as a body, with empty text.
    return Outcome{std::nullopt, true, text != nullptr ? *text : std::string()};
}

Outcome outcome_of(const std::expected<core::JsonNode, CoreError>& answer) {
    if (!answer) return Outcome{answer.error(), false, {}};
    // A get returns a node and never an absent body, so wrapping it lets get results share the
    // mapping above.
    return outcome_of(PimAnswer(std::optional<core::JsonNode>(*answer)));
}

// failed and body build the two expected shapes the table rows use.
Outcome failed(CoreError error) { return Outcome{std::move(error), false, {}}; }
Outcome body(std::string text) { return Outcome{std::nullopt, true, std::move(text)}; }

class SenderTest : public ::testing::Test {
protected:
    Outcome call(Api api, Call how, const PimRequest& sent) {
        if (api == Api::graph) {
            if (how == Call::get) return outcome_of(run_awaitable(graph_get(graph, sent.url)));
            // Sends always pass the zone "UTC", which the table test then expects to see in the
            // prefer header.
            return outcome_of(run_awaitable(graph_send(graph, sent, "UTC")));
        }
        if (how == Call::get) return outcome_of(run_awaitable(google_get(google, sent.url)));
        return outcome_of(run_awaitable(google_send(google, sent)));
    }

    testing::FakeGraph fake{certificates().server};
    // Each client gets its own token, so the authorization header shows which client sent a
    // request even though both use this one fake.
    GraphClient graph = test::graph_client(fake, "graph-secret");
    GoogleClient google = test::google_client(fake, "google-secret");
};

std::string html_page() {
    std::string page = "<html><body>Fehler \xC3\xA9";  // é counts as one of the 200 characters
    while (page.size() < 1000) page += 'x';
    return page;
}

TEST_F(SenderTest, AnswersMapToResultsAndTheRequestsCarryTheirHeaders) {
    // The Google message that, with a 403, calls for the consent text below.
    const std::string insufficient = "Request had insufficient authentication scopes.";
    const std::string google_consent =
        "Google erlaubt Ombrelin noch keinen Zugriff auf Kalender und Kontakte. Bitte das Gmail-Konto einmal neu "
        "anmelden (Konto hinzufügen mit derselben Adresse) und die Zugriffe erlauben.";
    // Used by the HTML 500 row: the body is cut to its first 200 characters, and the reason shown
    // is Internal Server Error, taken from the code 500 and not from the "Oops" of the server's
    // status line.
    const std::string page = html_page();
    std::string first_200(page.substr(0, 201));  // 201 bytes: the é takes two
    struct Row {
        std::string_view name;
        Api api;
        Call how;
        std::string method;
        std::optional<std::string> sent_body;
        testing::CannedAnswer answer;
        Outcome outcome;
        std::string shown;  // the error's display text, empty on success
    };
    // answer sends a raw body; refusal wraps the message in the provider's error body, so the
    // message is what the error should carry.
    const auto answer = [](int status, std::string_view body) { return testing::status_answer(status, body); };
    // When the error member is not an object, or its message is not a string, the whole body
    // becomes the detail; a message given twice counts with its last value.
    const auto refusal = [](int status, std::string_view message) {
        return testing::status_answer(status, testing::provider_error_body(status, message));
    };
    // A send accepts a missing body (204 or blank) as success, but a get demands a body. A
    // repeated JSON member counts with its last value. Unreadable JSON gives the parser's message
    // with its position, and the nesting row fails at the 129th bracket. Invalid UTF-8 becomes
    // U+FFFD. Codes 401 and 403 become auth errors, and Google adds the consent text only for the
    // insufficient-scopes and 401 rows. Codes 400, 409, 412 and 422 become invalid input; 404, and
    // Google's 410, become not found. Other codes, including 302, become network errors naming the
    // API, code and reason.
    const std::vector<Row> rows{
        {"204 to a DELETE", Api::graph, Call::send, "DELETE", {}, answer(204, ""), Outcome{}, ""},
        {"204 to a get", Api::graph, Call::get, "GET", {}, answer(204, ""), failed(CoreError::invalid_input("leere Antwort")),
         "invalid input: leere Antwort"},
        {"blank body", Api::google, Call::send, "GET", {}, answer(200, " \r\n\t\n "), Outcome{}, ""},
        {"blank body to a get", Api::google, Call::get, "GET", {}, answer(200, "\n"),
         failed(CoreError::invalid_input("leere Antwort")), "invalid input: leere Antwort"},
        {"JSON body", Api::graph, Call::get, "GET", {}, answer(200, R"({"text":"ok","text":"last"})"), body("last"), ""},
        {"created with a body", Api::graph, Call::send, "POST", R"({"subject":"a"})", answer(201, R"({"text":"made"})"),
         body("made"), ""},
        {"changed", Api::google, Call::send, "PATCH", R"({"summary":"b"})", answer(200, R"({"text":"changed"})"),
         body("changed"), ""},
        {"not JSON", Api::google, Call::send, "GET", {}, answer(200, "<html>ok</html>"),
         failed(CoreError::invalid_input("expected value at line 1 column 1")),
         "invalid input: expected value at line 1 column 1"},
        {"JSON and more", Api::graph, Call::send, "GET", {}, answer(200, "{} {}"),
         failed(CoreError::invalid_input("trailing characters at line 1 column 4")),
         "invalid input: trailing characters at line 1 column 4"},
        {"nested past the reader's limit", Api::graph, Call::get, "GET", {}, answer(200, std::string(200, '[') + std::string(200, ']')),
         failed(CoreError::invalid_input("recursion limit exceeded at line 1 column 129")),
         "invalid input: recursion limit exceeded at line 1 column 129"},
        {"invalid UTF-8 in a body", Api::google, Call::get, "GET", {}, answer(200, "{\"text\":\"a\xFF\"}"),
         body("a\xEF\xBF\xBD"), ""},
        {"Graph 403", Api::graph, Call::send, "GET", {}, refusal(403, "Access is denied."),
         failed(CoreError::auth("Microsoft Graph verweigert den Zugriff (Access is denied.). Fehlt die Admin-Zustimmung "
                                "für Calendars.ReadWrite / Contacts.ReadWrite?")),
         "authentication failed: Microsoft Graph verweigert den Zugriff (Access is denied.). Fehlt die "
         "Admin-Zustimmung für Calendars.ReadWrite / Contacts.ReadWrite?"},
        {"Graph 401", Api::graph, Call::get, "GET", {}, refusal(401, "expired"),
         failed(CoreError::auth("Microsoft Graph verweigert den Zugriff (expired). Fehlt die Admin-Zustimmung für "
                                "Calendars.ReadWrite / Contacts.ReadWrite?")),
         "authentication failed: Microsoft Graph verweigert den Zugriff (expired). Fehlt die Admin-Zustimmung für "
         "Calendars.ReadWrite / Contacts.ReadWrite?"},
        {"Google 403 insufficient", Api::google, Call::send, "GET", {}, refusal(403, insufficient),
         failed(CoreError::auth(google_consent)), "authentication failed: " + google_consent},
        {"Google 401 scope", Api::google, Call::send, "GET", {}, refusal(401, "bad scope"),
         failed(CoreError::auth(google_consent)), "authentication failed: " + google_consent},
        {"Google 403 Scope", Api::google, Call::send, "GET", {}, refusal(403, "Invalid Scope"),
         failed(CoreError::auth("Google verweigert den Zugriff: Invalid Scope")),
         "authentication failed: Google verweigert den Zugriff: Invalid Scope"},
        {"Google 403 other", Api::google, Call::get, "GET", {}, refusal(403, "The caller does not have permission"),
         failed(CoreError::auth("Google verweigert den Zugriff: The caller does not have permission")),
         "authentication failed: Google verweigert den Zugriff: The caller does not have permission"},
        {"Graph 422", Api::graph, Call::send, "PATCH", "{}", refusal(422, "Bad weekday"),
         failed(CoreError::invalid_input("Bad weekday")), "invalid input: Bad weekday"},
        {"Graph 409", Api::graph, Call::send, "GET", {}, refusal(409, "Conflict here"),
         failed(CoreError::invalid_input("Conflict here")), "invalid input: Conflict here"},
        {"Google 412", Api::google, Call::send, "PATCH", "{}", refusal(412, "Precondition Failed"),
         failed(CoreError::invalid_input("Precondition Failed")), "invalid input: Precondition Failed"},
        {"Google 410", Api::google, Call::send, "DELETE", {}, refusal(410, "Resource has been deleted"),
         failed(CoreError::not_found("Resource has been deleted")), "not found: Resource has been deleted"},
        {"Google 404", Api::google, Call::get, "GET", {}, refusal(404, "Not Found"),
         failed(CoreError::not_found("Not Found")), "not found: Not Found"},
        {"Graph 404", Api::graph, Call::send, "DELETE", {}, refusal(404, "The specified object was not found."),
         failed(CoreError::not_found("The specified object was not found.")),
         "not found: The specified object was not found."},
        {"Graph 410", Api::graph, Call::send, "GET", {}, refusal(410, "gone"),
         failed(CoreError::network("Microsoft Graph 410 Gone: gone")), "network: Microsoft Graph 410 Gone: gone"},
        {"HTML 500", Api::graph, Call::send, "GET", {}, testing::CannedAnswer{testing::http_answer("500 Oops", page, "text/html")},
         failed(CoreError::network("Microsoft Graph 500 Internal Server Error: " + first_200)),
         "network: Microsoft Graph 500 Internal Server Error: " + first_200},
        {"599", Api::google, Call::send, "GET", {}, refusal(599, "odd"),
         failed(CoreError::network("Google 599 <unknown status code>: odd")),
         "network: Google 599 <unknown status code>: odd"},
        {"Graph 429", Api::graph, Call::send, "GET", {}, refusal(429, "slow down"),
         failed(CoreError::network("Microsoft Graph 429 Too Many Requests: slow down")),
         "network: Microsoft Graph 429 Too Many Requests: slow down"},
        {"Google 503", Api::google, Call::send, "GET", {}, answer(503, ""),
         failed(CoreError::network("Google 503 Service Unavailable: ")), "network: Google 503 Service Unavailable: "},
        {"302 not followed", Api::graph, Call::send, "GET", {},
         testing::CannedAnswer{"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/elsewhere\r\nContent-Length: 5\r\n\r\nmoved"},
         failed(CoreError::network("Microsoft Graph 302 Found: moved")), "network: Microsoft Graph 302 Found: moved"},
        {"invalid UTF-8 in a refusal", Api::google, Call::send, "GET", {}, answer(400, "\xFF" "bad"),
         failed(CoreError::invalid_input("\xEF\xBF\xBD" "bad")), "invalid input: \xEF\xBF\xBD" "bad"},
        {"error not an object", Api::graph, Call::send, "GET", {}, answer(400, R"({"error":"denied"})"),
         failed(CoreError::invalid_input(R"({"error":"denied"})")), R"(invalid input: {"error":"denied"})"},
        {"message not a string", Api::google, Call::send, "GET", {}, answer(400, R"({"error":{"message":42}})"),
         failed(CoreError::invalid_input(R"({"error":{"message":42}})")), R"(invalid input: {"error":{"message":42}})"},
        {"message given twice", Api::graph, Call::send, "GET", {},
         answer(400, R"({"error":{"message":"first","message":"second"}})"),
         failed(CoreError::invalid_input("second")), "invalid input: second"},
    };
    // Each row gets its own target, /v1.0/row/<index>?q=1, so its script cannot answer another row
    // and the log gains exactly one request per row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string target = "/v1.0/row/" + std::to_string(i) + "?q=1";
        fake.server().script(row.method, target, row.answer);
        const Outcome outcome = call(row.api, row.how, make_pim_request(row.method, fake.origin() + target, row.sent_body));
        EXPECT_EQ(outcome, row.outcome);
        // Comparing the display text as well checks the kind prefix, such as "invalid input: ",
        // that fmt_core_error adds.
        EXPECT_EQ(outcome.error ? core::fmt_core_error(*outcome.error) : std::string(), row.shown);

        const auto log = fake.requests();
        ASSERT_EQ(log.size(), i + 1) << "one request per call, nothing retried or followed";
        const testing::RecordedRequest& sent = log.back();
        EXPECT_EQ(sent.method, row.method);
        // The full target arrives as built, query included.
        EXPECT_EQ(sent.target, target);
        EXPECT_EQ(sent.body, row.sent_body.value_or(""));
        // Each client sends only its own token.
        EXPECT_EQ(sent.headers.at("authorization"), row.api == Api::graph ? "Bearer graph-secret" : "Bearer google-secret");
        if (row.api == Api::graph) {
            // Graph requests ask for times in the zone given to graph_send and for plain-text
            // bodies; Google requests carry no prefer header.
            EXPECT_EQ(sent.headers.at("prefer"), R"(outlook.timezone="UTC", outlook.body-content-type="text")");
        } else {
            EXPECT_FALSE(sent.headers.contains("prefer"));
        }
        // content-type is set only when the request has a body.
        if (row.sent_body) {
            EXPECT_EQ(sent.headers.at("content-type"), "application/json");
        } else {
            EXPECT_FALSE(sent.headers.contains("content-type"));
        }
        // No request carries an Expect header.
        EXPECT_FALSE(sent.headers.contains("expect"));
        // "secret" is part of both tokens, so this checks that no error text repeats a token.
        EXPECT_EQ(outcome.error ? core::fmt_core_error(*outcome.error).find("secret") : std::string::npos,
                  std::string::npos);
    }
}

TEST_F(SenderTest, TheZoneNameOfThePreferHeaderIsCheckedBeforeSending) {
    fake.answer("GET", "/v1.0/me", 200, R"({"text":"ok"})");
    // Zones with spaces, a slash, non-ASCII UTF-8, or no text at all are accepted and quoted into
    // the header as given.
    for (const std::string zone : {"W. Europe Standard Time", "Europe/Nowhere", "", "Zone with \xC3\xBC"}) {
        EXPECT_EQ(outcome_of(run_awaitable(graph_send(graph, make_pim_request("GET", fake.base_url() + "/me"), zone))), body("ok"));
        EXPECT_EQ(fake.requests().back().headers.at("prefer"),
                  "outlook.timezone=\"" + zone + "\", outlook.body-content-type=\"text\"");
    }
    const std::size_t sent = fake.requests().size();
    // Line breaks, a quote, a backslash, DEL, a tab and an embedded NUL are refused with invalid
    // input; the NUL zone is built with an explicit length so it keeps all five bytes.
    for (const std::string& zone : std::vector<std::string>{"Europe/Berlin\r\nX-Injected: 1", "a\"b", "a\\b", "a\x7F",
                                                           "tab\there", std::string("nul\0x", 5)}) {
        EXPECT_EQ(outcome_of(run_awaitable(graph_send(graph, make_pim_request("GET", fake.base_url() + "/me"), zone))),
                  failed(CoreError::invalid_input("ungültige Zeitzone „" + zone + "“")));
    }
    // The unchanged request count shows that refused zones never reach the server.
    EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(SenderTest, TransportFailuresAreNetworkErrorsWithLibcurlsText) {
    fake.answer("GET", "/v1.0/me", 200, R"({"text":"ok"})");
    // Transport failures are network errors with some text, told apart from HTTP refusals because
    // they lack the "Microsoft Graph" prefix that refusals carry.
    const auto network_failure = [](const Outcome& outcome) {
        return outcome.error && outcome.error->kind == core::CoreErrorKind::Network && !outcome.error->detail.empty() &&
               outcome.error->detail.find("Microsoft Graph") == std::string::npos;
    };

    // A certificate that the configured CA does not vouch for.
    testing::TempDir other_dir{"ombrelin-pim-other-ca"};
    // This CA did not issue the fake's certificate, so the client refuses the server.
    testing::TestCa other_ca{other_dir.path(), "Another CA"};
    auto settings = test::settings_for(fake.origin());
    settings.ca_file = other_ca.certificate();
    const GraphClient distrusting = new_graph_client("t", settings).value();
    const Outcome untrusted = outcome_of(run_awaitable(graph_get(distrusting, fake.base_url() + "/me")));
    EXPECT_TRUE(network_failure(untrusted)) << ::testing::PrintToString(untrusted);

    // Nobody listening.
    const std::string closed = "https://127.0.0.1:" + std::to_string(testing::free_loopback_port()) + "/v1.0/me";
    const Outcome refused = outcome_of(run_awaitable(graph_get(graph, closed)));
    EXPECT_TRUE(network_failure(refused)) << ::testing::PrintToString(refused);

    // An answer held back past the request's limit; the client's connections still serve its next
    // request (given time enough on a loaded machine).
    GraphClient impatient = graph;
    // A copy of the client with a 300 ms limit; the original keeps the 20 s from settings_for.
    impatient.settings.total_limit = 300ms;
    // The hook marks requests to /v1.0/held, whose answer the fake then keeps back until
    // release_held.
    fake.server().set_arrival_hook([](const testing::RecordedRequest& arrived) { return arrived.target == "/v1.0/held"; });
    const Outcome late = outcome_of(run_awaitable(graph_get(impatient, fake.base_url() + "/held")));
    // Released only after the call has returned, so the limit alone is what ended it.
    fake.server().release_held();
    ASSERT_TRUE(network_failure(late)) << ::testing::PrintToString(late);
    // The detail carries the transport's timeout text.
    EXPECT_NE(late.error->detail.find("timed out"), std::string::npos) << late.error->detail;
    // The original client still gets its answer afterwards.
    EXPECT_EQ(outcome_of(run_awaitable(graph_get(graph, fake.base_url() + "/me"))), body("ok"));
}

TEST_F(SenderTest, GoogleEventsAreAddressedByTheirEncodedIds) {
    GoogleClient client = test::google_client(fake);
    // The calendar id's @ goes out as %40 and the event id's slash as %2F, so an id cannot add
    // path segments.
    fake.answer("GET", "/calendar/v3/calendars/a%40group.calendar.google.com/events/ev%2F1", 200, R"({"text":"event"})");
    // Patching sends + as %2B and adds sendUpdates=all; success does not depend on the answer's
    // body.
    fake.answer("PATCH", "/calendar/v3/calendars/primary/events/ev%2B2?sendUpdates=all", 200, R"({"text":"ignored"})");
    EXPECT_EQ(outcome_of(run_awaitable(google_get_event(client, "a@group.calendar.google.com", "ev/1"))), body("event"));
    const auto patched = run_awaitable(google_patch_event(client, "primary", "ev+2", R"({"summary":"x"})"));
    EXPECT_TRUE(patched) << ::testing::PrintToString(patched.error());
    EXPECT_EQ(fake.requests().back().body, R"({"summary":"x"})");

    const std::size_t sent = fake.requests().size();
    struct Row {
        std::string calendar;
        std::string event;
        std::string refused;
    };
    // Empty ids and the dot segments "." and ".." are refused with invalid input naming the
    // offending id, for reads and patches alike.
    for (const Row& row : {Row{"", "e", ""}, Row{"primary", ".", "."}, Row{"..", "e", ".."}, Row{"primary", "", ""}}) {
        const auto& [calendar, event, refused] = row;
        const CoreError refusal = CoreError::invalid_input("ungültige Kennung „" + refused + "“");
        EXPECT_EQ(run_awaitable(google_get_event(client, calendar, event)).error(), refusal);
        EXPECT_EQ(run_awaitable(google_patch_event(client, calendar, event, "{}")).error(), refusal);
    }
    // No refused id reaches the server.
    EXPECT_EQ(fake.requests().size(), sent);
}

}  // namespace
}  // namespace ombrelin::pim
