// Creating, changing and deleting contacts: what the cache keeps is what the provider answered.
#include "pim_commands_fixture.hpp"

#include <mail_pim/operations.hpp>

namespace ombrelin::app::test {
namespace {

using core::Provider;

// A std::string copy, so it can be joined into the request targets below.
const std::string people_fields(pim::people_person_fields);
const std::string google_create = "/v1/people:createContact?personFields=" + people_fields;
const std::string google_read = "/v1/people/c1?personFields=metadata";
// The same field list appears twice: once as the fields to change and once as the fields the
// answer must carry.
const std::string google_update =
    "/v1/people/c1:updateContact?updatePersonFields=" + people_fields + "&personFields=" + people_fields;
// The answers differ from the fields that are sent: the surname differs and no mobile phone comes
// back. This lets the cases show that the cache keeps the answer, not the request.
const std::string graph_answer = R"({"id": "c1", "givenName": "Anna", "surname": "Bergmann", "businessPhones": []})";
const std::string google_answer =
    R"({"resourceName": "people/c1", "names": [{"givenName": "Anna", "familyName": "Bergmann"}]})";
const std::string fields = R"({"given_name": "Anna", "surname": "Berg", "mobile_phone": "+49 170 1"})";

// null means the command answered "null" (a deletion). same_row means the stored contact kept its
// cached row id. new_row means it got another row, and failure means an error answer.
enum class Answer { null, same_row, new_row, failure };

struct ContactCase {
    std::string name;
    Provider provider;
    std::string command;
    std::string payload;  // "{account}", "{contact}"
    std::vector<Scripted> answers;
    std::vector<std::string> requests;
    Answer answer;
    // rows_after defaults to empty, which is what a successful deletion leaves.
    std::string failure = "";  // the text of a failure
    std::vector<std::string> rows_after = {};
};

class ContactChanges : public PimCommandsTest {};

TEST_F(ContactChanges, TheCacheKeepsWhatTheProviderAnswered) {
    const std::string create = R"({"account": "{account}", "fields": )" + fields + "}";
    // {contact} is left unquoted because the row id is a JSON number.
    const std::string update = R"({"id": {contact}, "fields": )" + fields + "}";
    const std::string remove = R"({"id": {contact}})";
    // After a failure the cached contact is unchanged, with its original name.
    const std::vector<std::string> graph_kept{"c1 Anna Berg"};
    const std::vector<std::string> google_kept{"people/c1 Anna Berg"};
    const ContactCase cases[] = {
        // The provider dropped the phone and changed the surname.
        {"Graph creates", Provider::microsoft, "create_contact", create,
         {{"POST", "/v1.0/me/contacts", 201, replaced(graph_answer, "c1", "c2")}}, {"POST /v1.0/me/contacts"},
         Answer::new_row, "", {"c1 Anna Berg", "c2 Anna Bergmann"}},
        {"Google creates", Provider::gmail, "create_contact", create,
         {{"POST", google_create, 200, replaced(google_answer, "people/c1", "people/c2")}}, {"POST " + google_create},
         Answer::new_row, "", {"people/c1 Anna Berg", "people/c2 Anna Bergmann"}},
        {"Graph changes", Provider::microsoft, "update_contact", update,
         {{"PATCH", "/v1.0/me/contacts/c1", 200, graph_answer}}, {"PATCH /v1.0/me/contacts/c1"}, Answer::same_row, "",
         {"c1 Anna Bergmann"}},
        {"Google changes", Provider::gmail, "update_contact", update,
         {{"GET", google_read, 200, R"({"etag": "e1"})"}, {"PATCH", google_update, 200, google_answer}},
         {"GET " + google_read, "PATCH " + google_update}, Answer::same_row, "", {"people/c1 Anna Bergmann"}},
        // Another id in the answer is another row; the old one waits for the next refresh.
        {"Graph answers with another id", Provider::microsoft, "update_contact", update,
         {{"PATCH", "/v1.0/me/contacts/c1", 200, replaced(graph_answer, "c1", "c1-neu")}}, {"PATCH /v1.0/me/contacts/c1"},
         Answer::new_row, "", {"c1 Anna Berg", "c1-neu Anna Bergmann"}},
        {"an empty answer", Provider::microsoft, "create_contact", create, {{"POST", "/v1.0/me/contacts", 201, ""}},
         {"POST /v1.0/me/contacts"}, Answer::failure, "invalid input: unlesbare Antwort", graph_kept},
        // A contact already gone at the provider is gone.
        {"Graph deletes one already gone", Provider::microsoft, "delete_contact", remove,
         {{"DELETE", "/v1.0/me/contacts/c1", 404, testing::provider_error_body(404, "weg")}},
         {"DELETE /v1.0/me/contacts/c1"}, Answer::null},
        {"People deletes one already gone (404)", Provider::gmail, "delete_contact", remove,
         {{"DELETE", "/v1/people/c1:deleteContact", 404, testing::provider_error_body(404, "weg")}},
         {"DELETE /v1/people/c1:deleteContact"}, Answer::null},
        {"People deletes one already gone (410)", Provider::gmail, "delete_contact", remove,
         {{"DELETE", "/v1/people/c1:deleteContact", 410, testing::provider_error_body(410, "weg")}},
         {"DELETE /v1/people/c1:deleteContact"}, Answer::null},
        {"a deletion that fails on the way", Provider::gmail, "delete_contact", remove,
         {{"DELETE", "/v1/people/c1:deleteContact", 502, testing::provider_error_body(502, "Umweg")}},
         {"DELETE /v1/people/c1:deleteContact"}, Answer::failure, "network: Google 502 Bad Gateway: Umweg", google_kept},
    };
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the accounts of the case before.
        exec("DELETE FROM accounts");
        const store::Account account = pim_account(c.provider);
        // Google contacts are cached under their resource name, so the cached id matches the
        // scripted targets.
        const std::int64_t contact = cache_contact(account, c.provider == Provider::gmail ? "people/c1" : "c1", "Anna Berg");
        // The account starts blocked. Success must clear the block, and failure must leave it set.
        engine->set_pim_blocked(account.id, true);
        script(c.provider, c.answers);
        // Reading the channel and the sent requests here discards earlier lines, so the checks
        // below see only this command's.
        channel();
        sent();

        const std::string answer =
            call(c.command, replaced(replaced(c.payload, "{account}", core::to_string(account.id)), "{contact}",
                                     std::to_string(contact)));
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(cached_contacts(account), c.rows_after);
        if (c.answer == Answer::failure) {
            EXPECT_EQ(answer, error(c.failure));
            // A failure sends a change line followed by a failure line with the same text as the
            // answer.
            EXPECT_EQ(channel(), (std::vector<std::string>{changed(account), failed(account, c.failure)}));
            EXPECT_TRUE(sync::is_pim_blocked(*engine, account.id));
            continue;
        }
        EXPECT_EQ(channel(), std::vector<std::string>{changed(account)});
        EXPECT_FALSE(sync::is_pim_blocked(*engine, account.id));
        if (c.answer == Answer::null) {
            EXPECT_EQ(answer, "null");
            // Once the row is gone, the provider is not asked again.
            EXPECT_EQ(call(c.command, R"({"id": )" + std::to_string(contact) + "}"), error("not found: record"));
            EXPECT_EQ(sent(), std::vector<std::string>{});
            continue;
        }
        // The stored contact as the provider answered it, flattened, with its row id.
        const Json stored = Json::parse(answer);
        const std::string remote_id = stored.at("remote_id");
        EXPECT_EQ(stored.at("id"), contact_id(account, remote_id));
        // The row id matches the cached one exactly when the case expects the same row. A
        // different remote id in the answer gives a different row.
        EXPECT_EQ(stored.at("id") == contact, c.answer == Answer::same_row);
        EXPECT_EQ(stored.at("account_id"), core::to_string(account.id));
        EXPECT_EQ(stored.at("name"), "Anna Bergmann");
        EXPECT_EQ(stored.at("surname"), "Bergmann");
        // The mobile phone was sent but is absent from the answer. It is therefore null both in
        // the answer and in the stored data column.
        EXPECT_EQ(stored.at("mobile_phone"), nullptr);
        EXPECT_EQ(rows("SELECT json_extract(data, '$.mobile_phone') FROM pim_contacts WHERE remote_id = '" + remote_id + "'"),
                  std::vector<std::string>{"NULL"});
    }
}

}  // namespace
}  // namespace ombrelin::app::test
