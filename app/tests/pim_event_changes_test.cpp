// Deleting, answering, creating and changing events: what reaches the provider, and the rows left.
#include "pim_commands_fixture.hpp"

#include <mail_pim/operations.hpp>

namespace ombrelin::app::test {
namespace {

using core::Provider;

// Every cached event is placed as an offset from this instant: M_1 runs from nine to nine + 3600,
// M_2 from nine + 86400 to nine + 90000, and S from nine + 7200 to nine + 9000.
const std::int64_t nine = at("2026-03-10T09:00:00Z");

// The Graph path of one event. It is the target of DELETE and PATCH, and the base of the /accept,
// /decline and /tentativelyAccept actions.
std::string graph_item(const std::string& id) { return "/v1.0/me/events/" + id; }
// Graph reads append a $select built from pim::graph_event_fields, so every expected GET target
// here follows that field list exactly.
std::string graph_read(const std::string& id) { return graph_item(id) + "?$select=" + std::string(pim::graph_event_fields); }
std::string google_item(const std::string& id) { return "/calendar/v3/calendars/cal/events/" + id; }
// Only Google changes carry sendUpdates=all. Google reads go to google_item without a query.
std::string google_change(const std::string& id) { return google_item(id) + "?sendUpdates=all"; }

// Builds the command's input object for create_event and update_event. The end defaults to one
// hour after the start; an earlier end such as 08:00 is how the validation test produces an
// invalid input.
Json event_input(std::int64_t calendar_id, bool weekly, std::string end = "2026-03-10T10:00") {
    Json input{{"calendar_id", calendar_id}, {"subject", "Planung"},       {"start", "2026-03-10T09:00"},
               {"end", std::move(end)},      {"all_day", false},           {"time_zone", "Europe/Berlin"},
               {"location", nullptr},        {"body", nullptr},            {"attendees", Json::array()},
               {"reminder_minutes", nullptr}, {"show_as", "busy"},          {"recurrence", nullptr}};
    if (weekly) {
        // The rule repeats weekly with interval 1 on weekday 1 and never ends. Setting it is all
        // that makes an input a series in these tests.
        input["recurrence"] = Json{{"frequency", "weekly"}, {"interval", 1}, {"weekdays", Json::array({1})}, {"end", {{"type", "never"}}}};
    }
    return input;
}

// arrange rebuilds the same account and calendars for every case. The helpers read pim_events back
// by calendar, and ids maps each cached remote id to its row id.
class EventChanges : public PimCommandsTest {
protected:
    // The account of the provider with the calendar "cal" holding the series "M" (its master
    // and the occurrences "M_1" and "M_2") and the single event "S", and the calendar "other"
    // holding an occurrence "M_9" of a series of the same id.
    void arrange(Provider provider) {
        // Each case calls arrange again inside one test, so the accounts table is emptied before a
        // fresh account is built.
        exec("DELETE FROM accounts");
        account = pim_account(provider);
        calendar = calendar_of(account, "cal");
        other = calendar_of(account, "other");
        // The master spans from two hours before nine to 30 days after it. Each returned row id is
        // kept in ids for id_payload and for the row-keeping checks.
        ids["M"] = cache_event(calendar, "M", nine - 7200, nine + 86400 * 30, core::EventKind::series_master);
        ids["M_1"] = cache_event(calendar, "M_1", nine, nine + 3600, core::EventKind::occurrence, "M");
        ids["M_2"] = cache_event(calendar, "M_2", nine + 86400, nine + 90000, core::EventKind::occurrence, "M");
        ids["S"] = cache_event(calendar, "S", nine + 7200, nine + 9000);
        // Shares the series id M but lives in `other`. Every test checks that it survives series
        // deletes and updates in `cal`. Its row id is not kept because no command targets it.
        cache_event(other, "M_9", nine, nine + 3600, core::EventKind::occurrence, "M");
        // The results are discarded: these calls take what setup produced, so later calls show
        // only what the command under test announced and sent.
        channel();
        sent();
    }

    // "<remote id> <kind> <subject>" of a calendar's rows, by remote id.
    std::vector<std::string> rows_of(const store::Calendar& of) {
        // Each row reads as "<remote id> <kind> <subject>", for example "M_1 occurrence M_1".
        // Ordering by remote_id gives M, M_1, M_2, S, so expected vectors are written in that
        // order.
        return rows("SELECT remote_id || ' ' || json_extract(data, '$.kind') || ' ' || json_extract(data, '$.subject') "
                    "FROM pim_events WHERE calendar_id = " +
                    std::to_string(of.id) + " ORDER BY remote_id");
    }
    std::vector<std::string> remote_ids(const store::Calendar& of) {
        return rows("SELECT remote_id FROM pim_events WHERE calendar_id = " + std::to_string(of.id) + " ORDER BY remote_id");
    }
    // 0 when there is none.
    std::int64_t row_id(const std::string& remote_id) {
        // Looks only in `calendar`, so a remote id cached only in `other`, such as M_9, also
        // yields 0.
        const std::vector<std::string> found = rows("SELECT id FROM pim_events WHERE calendar_id = " +
                                                    std::to_string(calendar.id) + " AND remote_id = '" + remote_id + "'");
        // 0 for a missing row matches the id 0 that create_event reports for an answer it did not
        // store.
        return found.empty() ? 0 : std::stoll(found.front());
    }

    std::string id_payload(const std::string& remote_id, const std::string& rest) {
        // ids.at throws for a remote id that arrange did not record, so payloads can only name M,
        // M_1, M_2 or S.
        return R"({"id": )" + std::to_string(ids.at(remote_id)) + ", " + rest + "}";
    }

    store::Account account;
    store::Calendar calendar;
    store::Calendar other;
    // Remote id to row id, as cache_event returned them in the last arrange.
    std::map<std::string, std::int64_t> ids;
};

// The series target iff the scope is "series" and the event belongs to a series; the series
// goes with all its rows of this calendar, a single target with its own row.
TEST_F(EventChanges, DeleteEventTakesTheSeriesOrTheEventAtTheProviderAndInTheCache) {
    // One delete per case: target is the id the single DELETE must reach, answer is the command's
    // shown result, and left lists the remote ids remaining in `cal`.
    struct Case {
        Provider provider;
        std::string event;
        std::string scope;
        std::string target;  // the provider's id deleted
        int status;
        std::string answer;
        std::vector<std::string> left;
    };
    // The full row set, expected when the provider's failure leaves the cache untouched.
    const std::vector<std::string> all{"M", "M_1", "M_2", "S"};
    // For example, M_1 with scope "series" deletes M at the provider and removes M, M_1 and M_2,
    // leaving S. S with "series" is not in a series, so only S goes. M with "this" removes only
    // the master's row and keeps both occurrences.
    const Case cases[] = {
        {Provider::microsoft, "M_1", "series", "M", 204, "null", {"S"}},
        {Provider::microsoft, "M_1", "this", "M_1", 204, "null", {"M", "M_2", "S"}},
        {Provider::microsoft, "S", "series", "S", 204, "null", {"M", "M_1", "M_2"}},
        {Provider::microsoft, "M", "this", "M", 204, "null", {"M_1", "M_2", "S"}},
        {Provider::gmail, "M_1", "series", "M", 204, "null", {"S"}},
        {Provider::gmail, "M_1", "this", "M_1", 204, "null", {"M", "M_2", "S"}},
        {Provider::gmail, "S", "series", "S", 204, "null", {"M", "M_1", "M_2"}},
        {Provider::gmail, "M", "this", "M", 204, "null", {"M_1", "M_2", "S"}},
        // Gone at Google counts as deleted; gone at Graph is a failure and the row stays.
        {Provider::gmail, "S", "this", "S", 404, "null", {"M", "M_1", "M_2"}},
        {Provider::gmail, "S", "this", "S", 410, "null", {"M", "M_1", "M_2"}},
        {Provider::microsoft, "S", "this", "S", 404, error("not found: weg"), all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event + " " + c.scope + " " + std::to_string(c.status));
        arrange(c.provider);
        const bool graph_side = c.provider == Provider::microsoft;
        // The DELETE goes to the plain item path at Graph and to the path with sendUpdates=all at
        // Google.
        const std::string target = graph_side ? graph_item(c.target) : google_change(c.target);
        // An error body is scripted only for non-204 statuses. Its message "weg" is what Graph's
        // 404 surfaces as "not found: weg".
        script(account.provider, {{"DELETE", target, c.status, c.status == 204 ? "" : testing::provider_error_body(c.status, "weg")}});

        EXPECT_EQ(call("delete_event", id_payload(c.event, R"("scope": ")" + c.scope + R"(")")), c.answer);
        // Exactly one request per case: nothing is read before the delete.
        EXPECT_EQ(sent(), std::vector<std::string>{"DELETE " + target});
        EXPECT_EQ(remote_ids(calendar), c.left);
        EXPECT_EQ(remote_ids(other), std::vector<std::string>{"M_9"});
        // Every case announces a change. A failure adds a failed announcement, and error("") gives
        // the prefix that is stripped to get its text.
        std::vector<std::string> announced{changed(account)};
        if (c.answer != "null") announced.push_back(failed(account, c.answer.substr(error("").size())));
        EXPECT_EQ(channel(), announced);
    }
}

// Only accepted, tentative and declined are answers: the others are refused before any request,
// announced, and block nothing.
TEST_F(EventChanges, RespondEventRefusesWhatIsNoAnswer) {
    for (const Provider provider : {Provider::microsoft, Provider::gmail}) {
        arrange(provider);
        // The argument value on the left, and on the right the form the refusal text names, such
        // as NotResponded for not_responded.
        for (const auto& [response, name] : {std::pair{"none", "None"}, std::pair{"organizer", "Organizer"},
                                             std::pair{"not_responded", "NotResponded"}}) {
            SCOPED_TRACE(response);
            const std::string text = "invalid input: keine Antwort: " + std::string(name);
            EXPECT_EQ(call("respond_event", id_payload("S", R"("response": ")" + std::string(response) +
                                                                R"(", "scope": "this")")),
                      error(text));
            // No request is sent, the refusal is announced as a change plus a failure, and the
            // account stays unblocked, unlike the access refusals in the frame test that do block.
            EXPECT_EQ(sent(), std::vector<std::string>{});
            EXPECT_EQ(channel(), (std::vector<std::string>{changed(account), failed(account, text)}));
            EXPECT_FALSE(sync::is_pim_blocked(*engine, account.id));
        }
    }
}

// After an answer to one event the cache holds the provider's current version of it: its row
// deleted when the provider no longer has it, kept when the provider's answer cannot be read.
TEST_F(EventChanges, RespondEventReadsTheAnsweredEventAgain) {
    // The provider's version after the answer. Its subject "Beim Anbieter" replaces the cached
    // subject S, which shows the row comes from the read-back and not from the input.
    const Json accepted_graph = event_json(Provider::microsoft, "S", nine + 7200, nine + 9000,
                                           {{"subject", "Beim Anbieter"}, {"responseStatus", {{"response", "accepted"}}}});
    const Json organizer = {{"email", "anna@example.org"}};
    // At Google the user's own answer sits in the attendee entry marked self, so that entry must
    // be present for the answer to be written.
    const Json accepted_google =
        event_json(Provider::gmail, "S", nine + 7200, nine + 9000,
                   {{"summary", "Beim Anbieter"},
                    {"organizer", organizer},
                    {"attendees", Json::array({{{"email", "carol@example.org"}, {"self", true}, {"responseStatus", "accepted"}}})}});
    struct Case {
        std::string name;
        Provider provider;
        std::vector<Scripted> answers;
        std::vector<std::string> requests;
        std::string answer;
        std::vector<std::string> rows_after;
    };
    const std::vector<std::string> unchanged{"M series_master M", "M_1 occurrence M_1", "M_2 occurrence M_2",
                                             "S single S"};
    // At Graph an answer is one POST to the response action, followed by a read of the event.
    const std::vector<std::string> graph_requests{"POST " + graph_item("S") + "/accept", "GET " + graph_read("S")};
    // Google reads first, PATCHes the attendees, then reads again. A Graph 404 on the read-back
    // removes S and still answers null. A body holding only an id cannot be read, so the error
    // keeps the old row. Without the user among the Google attendees, only the first GET happens.
    const Case cases[] = {
        {"Graph answers with the current version", Provider::microsoft,
         {{"POST", graph_item("S") + "/accept", 202, ""}, {"GET", graph_read("S"), 200, accepted_graph.dump()}},
         graph_requests, "null",
         {"M series_master M", "M_1 occurrence M_1", "M_2 occurrence M_2", "S single Beim Anbieter"}},
        {"Google answers with the current version", Provider::gmail,
         {{"GET", google_item("S"), 200, accepted_google.dump()}, {"PATCH", google_change("S"), 200, "{}"}},
         {"GET " + google_item("S"), "PATCH " + google_change("S"), "GET " + google_item("S")}, "null",
         {"M series_master M", "M_1 occurrence M_1", "M_2 occurrence M_2", "S single Beim Anbieter"}},
        {"the event is gone afterwards", Provider::microsoft,
         {{"POST", graph_item("S") + "/accept", 202, ""}, {"GET", graph_read("S"), 404, testing::provider_error_body(404, "weg")}},
         graph_requests, "null", {"M series_master M", "M_1 occurrence M_1", "M_2 occurrence M_2"}},
        {"the event cannot be read afterwards", Provider::microsoft,
         {{"POST", graph_item("S") + "/accept", 202, ""}, {"GET", graph_read("S"), 200, R"({"id": "S"})"}},
         graph_requests, error("invalid input: unlesbarer Termin"), unchanged},
        {"Google without the user among the attendees", Provider::gmail,
         {{"GET", google_item("S"), 200,
           event_json(Provider::gmail, "S", nine, nine + 60, {{"organizer", organizer}, {"attendees", Json::array({organizer})}}).dump()}},
         {"GET " + google_item("S")}, error("invalid input: Du stehst nicht auf der Teilnehmerliste dieses Termins."),
         unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.provider);
        script(account.provider, c.answers);
        // Scope "series" on S, which belongs to no series, still answers S alone, as the
        // single-event requests show.
        EXPECT_EQ(call("respond_event", id_payload("S", R"("response": "accepted", "scope": "series")")), c.answer);
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(rows_of(calendar), c.rows_after);
        if (c.answer == "null") {
            EXPECT_EQ(channel(), std::vector<std::string>{changed(account)});
        } else {
            // substr(7) drops the 7-character "error: " prefix that shown answers start with.
            EXPECT_EQ(channel(), (std::vector<std::string>{changed(account), failed(account, c.answer.substr(7))}));
        }
    }
    // The row keeps what the provider now reports as the user's answer.
    arrange(Provider::microsoft);
    // Same Graph script as the first case, this time with scope "this", to look at one stored
    // field.
    script(account.provider, {{"POST", graph_item("S") + "/accept", 202, ""}, {"GET", graph_read("S"), 200, accepted_graph.dump()}});
    ASSERT_EQ(call("respond_event", id_payload("S", R"("response": "accepted", "scope": "this")")), "null");
    // my_response is taken from the provider's responseStatus in the read-back, not from the
    // command's argument.
    EXPECT_EQ(rows("SELECT json_extract(data, '$.my_response') FROM pim_events WHERE id = " + std::to_string(ids["S"])),
              std::vector<std::string>{"accepted"});
}

// An answer to a whole series fetches the calendar again over the range remembered for the
// account, or over the window when none is.
TEST_F(EventChanges, RespondEventToASeriesFetchesTheRememberedRangeOrTheWindow) {
    // A range for March, distinct from the fixture's window, so the GET target shows which range
    // was used.
    const sync::PimRange remembered{instant("2026-03-01T00:00:00Z"), instant("2026-04-01T00:00:00Z")};
    for (const std::optional<sync::PimRange> range : {std::optional<sync::PimRange>(), std::optional(remembered)}) {
        SCOPED_TRACE(range ? "remembered" : "window");
        arrange(Provider::microsoft);
        if (range) engine->set_pim_fetched_range(account.id, *range);
        // With nothing remembered the fixture's window is fetched; otherwise exactly the
        // remembered range.
        const sync::PimRange fetched = range.value_or(window);
        // Only the decline is scripted here; list_events scripts the listing that follows it.
        script(account.provider, {{"POST", graph_item("M") + "/decline", 202, ""}});
        list_events(Provider::microsoft, "cal", fetched,
                    {occurrence_json(Provider::microsoft, "M_1", "M", nine, nine + 3600,
                                     {{"responseStatus", {{"response", "declined"}}}})
                         .dump()});

        // Scope "series" on the occurrence M_1 sends the decline to its master M.
        EXPECT_EQ(call("respond_event", id_payload("M_1", R"("response": "declined", "scope": "series")")), "null");
        EXPECT_EQ(sent(), (std::vector<std::string>{"POST " + graph_item("M") + "/decline",
                                                    "GET " + events_target(Provider::microsoft, "cal", fetched)}));
        // After the refetch `cal` holds only what the listing returned, so M, M_2 and S are gone
        // and only M_1 remains.
        EXPECT_EQ(rows_of(calendar), std::vector<std::string>{"M_1 occurrence M_1"});
        EXPECT_EQ(channel(), std::vector<std::string>{changed(account)});
    }
}

// A comment of blanks, none and null: Graph gets it as given (the empty text without one); at
// Google the attendee's earlier comment stays.
TEST_F(EventChanges, RespondEventCommentsReachTheProviderAsGivenOrNotAtAll) {
    // The Google attendee already carries the comment "alt", so the PATCH shows whether a new
    // comment replaces it.
    const Json google_event = event_json(
        Provider::gmail, "S", nine, nine + 60,
        {{"organizer", {{"email", "anna@example.org"}}},
         {"attendees", Json::array({{{"email", "carol@example.org"},
                                     {"self", true},
                                     {"responseStatus", "needsAction"},
                                     {"comment", "alt"}}})}});
    struct Case {
        std::string comment;  // the member as sent, or nothing
        std::string graph_body;
    };
    // Blanks are sent to Graph unchanged, while an absent comment and a null one both become "".
    const Case cases[] = {
        {R"(, "comment": "   ")", R"({"comment":"   ","sendResponse":true})"},
        {"", R"({"comment":"","sendResponse":true})"},
        {R"(, "comment": null)", R"({"comment":"","sendResponse":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        arrange(Provider::microsoft);
        script(account.provider, {{"POST", graph_item("S") + "/tentativelyAccept", 202, ""},
                {"GET", graph_read("S"), 200, event_json(Provider::microsoft, "S", nine, nine + 60).dump()}});
        ASSERT_EQ(call("respond_event", id_payload("S", R"("response": "tentative", "scope": "this")" + c.comment)), "null");
        // The second-to-last request is the POST, because the read-back GET comes last.
        EXPECT_EQ(graph.requests().at(graph.requests().size() - 2).body, c.graph_body);

        arrange(Provider::gmail);
        script(account.provider, {{"GET", google_item("S"), 200, google_event.dump()}, {"PATCH", google_change("S"), 200, "{}"}});
        ASSERT_EQ(call("respond_event", id_payload("S", R"("response": "tentative", "scope": "this")" + c.comment)), "null");
        // At Google all three comments give the same PATCH: the response becomes tentative and
        // "alt" stays.
        EXPECT_EQ(google.requests().at(google.requests().size() - 2).body,
                  R"({"attendees":[{"comment":"alt","email":"carol@example.org","responseStatus":"tentative","self":true}]})");
    }
}

// A single event is stored from the provider's answer; a series is fetched as the provider
// expands it and answered with its first cached occurrence, or with the answer itself (id 0).
TEST_F(EventChanges, CreateEventStoresTheProvidersAnswer) {
    const std::string graph_create = "/v1.0/me/calendars/cal/events";
    const std::string google_create = "/calendar/v3/calendars/cal/events?sendUpdates=all&conferenceDataVersion=0";
    // Carries the same text under Graph's subject and Google's summary, so one map changes either
    // provider's answer.
    const Json changed_by_provider{{"subject", "Vom Anbieter"}, {"summary", "Vom Anbieter"}};
    struct Case {
        std::string name;
        Provider provider;
        bool weekly;
        Json created;                              // the provider's answer
        std::optional<std::vector<Json>> window;   // the listing of the window, when it is fetched
        std::string answered;                      // the answer's remote id, or "" for a failure
        bool stored;                               // the answer is a cache row
    };
    const Json graph_master = event_json(Provider::microsoft, "M", nine, nine + 3600, {{"type", "seriesMaster"}});
    // Listed with M_2 before M_1, yet the answer is M_1, so the occurrence returned does not
    // follow listing order.
    const std::vector<Json> occurrences{occurrence_json(Provider::microsoft, "M_2", "M", nine + 86400, nine + 90000),
                                        occurrence_json(Provider::microsoft, "M_1", "M", nine, nine + 3600)};
    // Without a rule but answered by a master, the window is still fetched. With no occurrence in
    // the window, the answer is the master itself with id 0 and no cache row.
    const Case cases[] = {
        {"Graph, single", Provider::microsoft, false,
         event_json(Provider::microsoft, "new", nine, nine + 3600, changed_by_provider), std::nullopt, "new", true},
        {"Google, single", Provider::gmail, false, event_json(Provider::gmail, "new", nine, nine + 3600, changed_by_provider),
         std::nullopt, "new", true},
        {"Graph, with a rule, answered by the master", Provider::microsoft, true, graph_master, occurrences, "M_1", true},
        {"Graph, with a rule, answered as a single event", Provider::microsoft, true,
         event_json(Provider::microsoft, "M", nine, nine + 3600), occurrences, "M_1", true},
        {"Graph, without a rule, answered by a master", Provider::microsoft, false, graph_master, occurrences, "M_1", true},
        {"Google, with a rule", Provider::gmail, true, event_json(Provider::gmail, "M", nine, nine + 3600),
         std::vector<Json>{occurrence_json(Provider::gmail, "M_1", "M", nine, nine + 3600)}, "M_1", true},
        {"Graph, no occurrence in the window", Provider::microsoft, true, graph_master, std::vector<Json>{}, "M", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.provider);
        const bool graph_side = c.provider == Provider::microsoft;
        script(account.provider, {{"POST", graph_side ? graph_create : google_create, 201, c.created.dump()}});
        std::vector<std::string> requests{"POST " + (graph_side ? graph_create : google_create)};
        // Series cases also script the window's listing and expect its GET after the POST.
        if (c.window) {
            std::vector<std::string> items;
            for (const Json& item : *c.window) items.push_back(item.dump());
            list_events(c.provider, "cal", window, items);
            requests.push_back("GET " + events_target(c.provider, "cal", window));
        }

        const Json event = Json::parse(call("create_event", R"({"input": )" + event_input(calendar.id, c.weekly).dump() + "}"));
        EXPECT_EQ(sent(), requests);
        EXPECT_EQ(event.at("remote_id"), c.answered);
        EXPECT_EQ(event.at("calendar_id"), calendar.id);
        // In the empty-window case both sides are 0, because row_id finds no row for M.
        EXPECT_EQ(event.at("id"), c.stored ? row_id(c.answered) : 0);
        // Only single events are answered straight from the provider's reply. Series answers come
        // from the listing, whose items do not carry the changed subject.
        if (!c.window) {
            EXPECT_EQ(event.at("subject"), "Vom Anbieter");
        }
        EXPECT_EQ(channel(), std::vector<std::string>{changed(account)});
    }
}

// The input is checked before anything is sent.
TEST_F(EventChanges, AnInputTheProviderBodiesRefuseChangesNothing) {
    for (const Provider provider : {Provider::microsoft, Provider::gmail}) {
        arrange(provider);
        // The input ends at 08:00 and starts at 09:00.
        const std::string text = "invalid input: Das Ende muss nach dem Beginn liegen.";
        EXPECT_EQ(call("create_event", R"({"input": )" + event_input(calendar.id, false, "2026-03-10T08:00").dump() + "}"),
                  error(text));
        // Also checked with a rule and scope "this": validation comes before any choice of way.
        EXPECT_EQ(call("update_event", id_payload("S", R"("input": )" +
                                                           event_input(calendar.id, true, "2026-03-10T08:00").dump() +
                                                           R"(, "scope": "this")")),
                  error(text));
        EXPECT_EQ(sent(), std::vector<std::string>{});
        EXPECT_EQ(remote_ids(calendar), (std::vector<std::string>{"M", "M_1", "M_2", "S"}));
        const std::vector<std::string> once{changed(account), failed(account, text)};
        // Both commands are refused, and each adds its own change and failure pair, so four
        // announcements are expected in order.
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(channel(), twice);
    }
}

// Which way an update takes: the series through its master, a single event turned into a
// series, or the one event, read back and saved in place.
TEST_F(EventChanges, UpdateEventTakesTheFirstWayThatApplies) {
    // A series update refetches the fixture's window, as this GET target shows.
    const std::string window_target = events_target(Provider::microsoft, "cal", window);
    const Json master = event_json(Provider::microsoft, "M", nine, nine + 3600, {{"type", "seriesMaster"}});
    struct Case {
        std::string name;
        Provider provider;
        std::string event;
        std::string scope;
        bool weekly;
        std::vector<Scripted> answers;
        std::vector<std::string> requests;
        std::vector<std::string> rows_after;
        bool keeps_its_row;
    };
    // An occurrence alone is PATCHed and read back, keeping its row with the kind from the read
    // (exception at Graph). For the series, the master is read and PATCHed, then the window
    // listing replaces `cal`'s rows, so M_1's row goes. A single event given a rule goes the same
    // way and becomes S_1. Scope "series" on S without a rule changes only S.
    const Case cases[] = {
        {"an occurrence alone", Provider::microsoft, "M_1", "this", true,
         {{"PATCH", graph_item("M_1"), 200, "{}"},
          {"GET", graph_read("M_1"), 200,
           occurrence_json(Provider::microsoft, "M_1", "M", nine, nine + 3600, {{"type", "exception"}, {"subject", "Neu"}}).dump()}},
         {"PATCH " + graph_item("M_1"), "GET " + graph_read("M_1")},
         {"M series_master M", "M_1 exception Neu", "M_2 occurrence M_2", "S single S"}, true},
        {"Google, an occurrence alone", Provider::gmail, "M_1", "this", false,
         {{"PATCH", google_change("M_1"), 200, "{}"},
          {"GET", google_item("M_1"), 200,
           occurrence_json(Provider::gmail, "M_1", "M", nine, nine + 3600, {{"summary", "Neu"}}).dump()}},
         {"PATCH " + google_change("M_1"), "GET " + google_item("M_1")},
         {"M series_master M", "M_1 occurrence Neu", "M_2 occurrence M_2", "S single S"}, true},
        {"an occurrence's series", Provider::microsoft, "M_1", "series", true,
         {{"GET", graph_read("M"), 200, master.dump()},
          {"PATCH", graph_item("M"), 200, "{}"},
          {"GET", window_target, 200,
           R"({"value":[)" + occurrence_json(Provider::microsoft, "M_5", "M", nine, nine + 3600).dump() + "," +
               event_json(Provider::microsoft, "S", nine + 7200, nine + 9000).dump() + "]}"}},
         {"GET " + graph_read("M"), "PATCH " + graph_item("M"), "GET " + window_target},
         {"M_5 occurrence M_5", "S single S"}, false},
        {"a single event given a rule", Provider::microsoft, "S", "this", true,
         {{"GET", graph_read("S"), 200, event_json(Provider::microsoft, "S", nine + 7200, nine + 9000).dump()},
          {"PATCH", graph_item("S"), 200, "{}"},
          {"GET", window_target, 200,
           R"({"value":[)" + occurrence_json(Provider::microsoft, "S_1", "S", nine + 7200, nine + 9000).dump() + "]}"}},
         {"GET " + graph_read("S"), "PATCH " + graph_item("S"), "GET " + window_target}, {"S_1 occurrence S_1"}, false},
        {"a single event, the series without a rule", Provider::microsoft, "S", "series", false,
         {{"PATCH", graph_item("S"), 200, "{}"},
          {"GET", graph_read("S"), 200,
           event_json(Provider::microsoft, "S", nine + 7200, nine + 9000, {{"subject", "Neu"}}).dump()}},
         {"PATCH " + graph_item("S"), "GET " + graph_read("S")},
         {"M series_master M", "M_1 occurrence M_1", "M_2 occurrence M_2", "S single Neu"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.provider);
        script(account.provider, c.answers);
        // The row id before the update, compared afterwards to see whether the update kept or
        // replaced the row.
        const std::int64_t row = ids.at(c.event);
        EXPECT_EQ(call("update_event", id_payload(c.event, R"("input": )" + event_input(calendar.id, c.weekly).dump() +
                                                                R"(, "scope": ")" + c.scope + R"(")")),
                  "null");
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(rows_of(calendar), c.rows_after);
        // row_id gives 0 for a removed remote id, so the comparison is false when the row was
        // replaced.
        EXPECT_EQ(row_id(c.event) == row, c.keeps_its_row);
        EXPECT_EQ(remote_ids(other), std::vector<std::string>{"M_9"});
        EXPECT_EQ(channel(), std::vector<std::string>{changed(account)});
    }
}

// An event never moves to another calendar: refused before the calendar is looked up, silently.
TEST_F(EventChanges, UpdateEventRefusesAnotherCalendar) {
    arrange(Provider::microsoft);
    EXPECT_EQ(call("update_event", id_payload("S", R"("input": )" + event_input(other.id, false).dump() +
                                                       R"(, "scope": "this")")),
              error("invalid input: Termine lassen sich nicht in einen anderen Kalender verschieben."));
    // A calendar id that does not exist gets the same refusal rather than "not found: record",
    // which shows the check comes before any calendar lookup.
    EXPECT_EQ(call("update_event", id_payload("S", R"("input": )" + event_input(999999, false).dump() +
                                                       R"(, "scope": "this")")),
              error("invalid input: Termine lassen sich nicht in einen anderen Kalender verschieben."));
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_EQ(channel(), std::vector<std::string>{});
    // Unlike other refusals, nothing is announced and no warning is written.
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrelin::app::test
