/*
 * Checks the exact JSON text that core::write_json gives for each store record the bridge sends to
 * the front end, comparing whole strings so that key order, escaping and number widths all count.
 * Records are built by hand, and the expected texts are put together from macros and
 * string-literal concatenation so that the account and folder shapes are spelled out only once.
 * Bytes that are not valid UTF-8 come out as the three-byte replacement character, while valid
 * multi-byte text passes through unescaped. A last test writes records into a real store file,
 * reads them back through the cached queries and checks the front end's view of them.
 */
#include "app_bridge/record_writers.hpp"

#include "mail_store/access.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/migrate.hpp"
#include "mail_store/shared_store.hpp"

#include "mail_core/contact.hpp"
#include "mail_core/json_reader.hpp"

#include "ombrelin_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <string>

namespace ombrelin::app {
namespace {

using namespace std::chrono;
using core::Address;
using core::Security;
using core::ServerConfig;

// Written from upper-case input, so that the lower-case output form shows.
core::AccountId account_id() { return core::parse_uuid("0B1C2D3E-4F50-4617-8899-AABBCCDDEEFF").value(); }
// Spliced into expected texts by literal concatenation, so it must keep its own quotes.
#define ACCOUNT_ID "\"0b1c2d3e-4f50-4617-8899-aabbccddeeff\""

// One writer case: a label for the failure trace, the record to write and the whole expected text.
template <class T>
struct WriterCase {
    const char* name;
    T record;
    std::string expected;
};

// Compares whole strings, so one reordered key or a different escape fails the case.
template <class T, std::size_t N>
void expect_written(const WriterCase<T> (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::write_json(c.record), c.expected);
    }
}

// Colour and signature are left empty so they are written as null, and the negative sort order
// shows that the field is signed.
store::Account bare_account() {
    return {account_id(),
            core::Provider::custom,
            Address{std::nullopt, "anna@example.org"},
            "anna",
            core::AuthKind::password,
            ServerConfig{"imap.example.org", 143, Security::start_tls},
            ServerConfig{"smtp.example.org", 587, Security::start_tls},
            std::nullopt,
            std::nullopt,
            -3};
}

// Must match bare_account member by member; it is reused inside the sidebar expectations below.
#define BARE_ACCOUNT                                                                                   \
    "{\"id\":" ACCOUNT_ID ",\"provider\":\"custom\",\"address\":{\"name\":null,\"email\":\"anna@example.org\"}," \
    "\"username\":\"anna\",\"auth\":\"password\","                                                     \
    "\"imap\":{\"host\":\"imap.example.org\",\"port\":143,\"security\":\"start_tls\"},"                \
    "\"smtp\":{\"host\":\"smtp.example.org\",\"port\":587,\"security\":\"start_tls\"},"                \
    "\"color\":null,\"signature\":null,\"sort_order\":-3}"

// The second case uses the largest port and the largest 32-bit sort order; quotes in the name are
// escaped with a backslash, a newline in the signature becomes \n, and valid UTF-8 stays as raw
// bytes.
TEST(RecordWriters, Account) {
    const WriterCase<store::Account> cases[] = {
        {"absent name, colour and signature", bare_account(), BARE_ACCOUNT},
        {"everything given, a name with a stray Latin-1 byte",
         {account_id(), core::Provider::web_de, Address{"J\xfcrgen \"J\"", "j@web.de"}, "j@web.de",
          core::AuthKind::o_auth2, ServerConfig{"imap.web.de", 993, Security::tls},
          ServerConfig{"smtp.web.de", 65535, Security::tls}, "#2f7fd8", "Gr\u00fc\u00dfe\n-- J", 2147483647},
         "{\"id\":" ACCOUNT_ID ",\"provider\":\"web_de\","
         "\"address\":{\"name\":\"J\xef\xbf\xbdrgen \\\"J\\\"\",\"email\":\"j@web.de\"},"
         R"("username":"j@web.de","auth":"o_auth2",)"
         R"("imap":{"host":"imap.web.de","port":993,"security":"tls"},)"
         R"("smtp":{"host":"smtp.web.de","port":65535,"security":"tls"},)"
         R"("color":"#2f7fd8","signature":"Grüße\n-- J","sort_order":2147483647})"},
    };
    expect_written(cases);
}

// A folder that was never selected has no UID validity, next UID or highest mod sequence, so all
// three are written as null.
store::Folder never_selected_inbox() {
    return {7, account_id(), "INBOX", "Posteingang", core::FolderRole::inbox, std::nullopt, std::nullopt,
            std::nullopt, 0, 0};
}

// Must match never_selected_inbox key for key, in the writer's order.
#define NEVER_SELECTED_INBOX                                                                      \
    "{\"id\":7,\"account_id\":" ACCOUNT_ID ",\"path\":\"INBOX\",\"name\":\"Posteingang\",\"role\":\"inbox\"," \
    "\"uidvalidity\":null,\"uidnext\":null,\"highest_modseq\":null,\"unread\":0,\"total\":0}"

// Covers a negative id, a zero next UID, the 32-bit maximum for UID validity and total, and the
// 64-bit maximum mod sequence written in full without rounding.
TEST(RecordWriters, Folder) {
    const WriterCase<store::Folder> cases[] = {
        {"never selected", never_selected_inbox(), NEVER_SELECTED_INBOX},
        {"selected, with the widest values and unread before total",
         {-1, account_id(), "Archiv/2024 \xff", "2024 \xff", core::FolderRole::all, 4294967295U, 0U,
          std::numeric_limits<std::uint64_t>::max(), 12, 4294967295U},
         "{\"id\":-1,\"account_id\":" ACCOUNT_ID ",\"path\":\"Archiv/2024 \xef\xbf\xbd\","
         "\"name\":\"2024 \xef\xbf\xbd\",\"role\":\"all\",\"uidvalidity\":4294967295,\"uidnext\":0,"
         "\"highest_modseq\":18446744073709551615,\"unread\":12,\"total\":4294967295}"},
    };
    expect_written(cases);
}

// Each stored bit sets exactly its own key.
TEST(RecordWriters, MessageFlagsFromStoredBits) {
    // The bit values are 1 seen, 2 flagged, 4 answered, 8 draft and 16 deleted; 3 shows that two
    // bits together set both keys.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, R"({"seen":false,"flagged":false,"answered":false,"draft":false,"deleted":false})"},
        {1, R"({"seen":true,"flagged":false,"answered":false,"draft":false,"deleted":false})"},
        {2, R"({"seen":false,"flagged":true,"answered":false,"draft":false,"deleted":false})"},
        {3, R"({"seen":true,"flagged":true,"answered":false,"draft":false,"deleted":false})"},
        {4, R"({"seen":false,"flagged":false,"answered":true,"draft":false,"deleted":false})"},
        {8, R"({"seen":false,"flagged":false,"answered":false,"draft":true,"deleted":false})"},
        {16, R"({"seen":false,"flagged":false,"answered":false,"draft":false,"deleted":true})"},
    };
    for (const auto& [bits, expected] : cases) {
        // The bit value is streamed into the failure text so that a failing row can be told apart.
        EXPECT_EQ(core::write_json(core::MessageFlags::from_bits(bits)), expected) << bits;
    }
}

// Only the required members are set; all the others keep their defaults, which are written as
// null, empty lists, false or zero.
store::MessageSummary bare_message() {
    store::MessageSummary message;
    message.id = 41;
    message.account_id = account_id();
    message.folder_id = 7;
    message.uid = 9;
    message.subject = "";
    message.date = sys_days{2024y / May / 1};
    // Bits 3 set seen and flagged, which the expected flags object shows.
    message.flags = core::MessageFlags::from_bits(3);
    return message;
}

TEST(RecordWriters, MessageSummary) {
    store::MessageSummary full = bare_message();
    full.thread_id = -2;
    full.uid = 4294967295U;
    full.message_id = "a.b@example.org";
    full.subject = "Re: Angebot f\xfcr \"Q3\"";
    full.from = Address{"Bea", "bea@example.org"};
    full.to = {Address{std::nullopt, "anna@example.org"}, Address{"Carl", "carl@example.org"}};
    full.cc = {Address{std::nullopt, "dora@example.org"}};
    // One second before the epoch, to show that a negative time point is still written as a UTC
    // timestamp with a Z suffix.
    full.date = sys_days{1969y / December / 31} + 23h + 59min + 59s;
    full.snippet = "Hallo\tAnna,\x01 anbei\xe2\x80 \xf0\x9f\x93\x8e";
    full.flags = core::MessageFlags::from_bits(4 | 16);
    full.has_attachments = true;
    full.size = 123456;
    // The minimum 64-bit value is written as minus the maximum minus one because its positive form
    // does not fit in the type as a literal.
    full.tags = {3, -9223372036854775807 - 1};
    const WriterCase<store::MessageSummary> cases[] = {
        {"outside any thread, without From, recipients or tags", bare_message(),
         "{\"id\":41,\"account_id\":" ACCOUNT_ID ",\"folder_id\":7,\"thread_id\":null,\"uid\":9,"
         R"("message_id":null,"subject":"","from":null,"to":[],"cc":[],"date":"2024-05-01T00:00:00Z",)"
         R"("snippet":"","flags":{"seen":true,"flagged":true,"answered":false,"draft":false,"deleted":false},)"
         R"("has_attachments":false,"size":0,"tags":[]})"},
        {"every value given, broken bytes in subject and snippet", full,
         "{\"id\":41,\"account_id\":" ACCOUNT_ID ",\"folder_id\":7,\"thread_id\":-2,\"uid\":4294967295,"
         "\"message_id\":\"a.b@example.org\",\"subject\":\"Re: Angebot f\xef\xbf\xbdr \\\"Q3\\\"\","
         R"("from":{"name":"Bea","email":"bea@example.org"},)"
         R"("to":[{"name":null,"email":"anna@example.org"},{"name":"Carl","email":"carl@example.org"}],)"
         R"("cc":[{"name":null,"email":"dora@example.org"}],"date":"1969-12-31T23:59:59Z",)"
         "\"snippet\":\"Hallo\\tAnna,\\u0001 anbei\xef\xbf\xbd \xf0\x9f\x93\x8e\","
         R"("flags":{"seen":false,"flagged":false,"answered":true,"draft":false,"deleted":true},)"
         R"("has_attachments":true,"size":123456,"tags":[3,-9223372036854775808]})"},
    };
    // Runs both message cases; the first shows every optional member of a bare summary as null or
    // empty.
    expect_written(cases);
    // An empty list of summaries writes as an empty JSON array.
    EXPECT_EQ(core::write_json(std::vector<store::MessageSummary>{}), "[]");
}

// Tags write total before unread, the reverse of the folder order above.
TEST(RecordWriters, TagAndCalendar) {
    const WriterCase<store::Tag> tags[] = {
        {"without messages", {1, "Rechnungen", "#d9622b", "rechnungen", 0, 0},
         R"({"id":1,"name":"Rechnungen","color":"#d9622b","keyword":"rechnungen","total":0,"unread":0})"},
        {"total before unread", {2, "B\xe4r", "#1f9aa8", "$b_r", 5, 1},
         "{\"id\":2,\"name\":\"B\xef\xbf\xbdr\",\"color\":\"#1f9aa8\",\"keyword\":\"$b_r\",\"total\":5,\"unread\":1}"},
    };
    // Runs both tag cases; the second also shows a non-UTF-8 byte in a tag name being replaced.
    expect_written(tags);
    // The second calendar's remote id has a backslash, which is doubled in the output.
    const WriterCase<store::Calendar> calendars[] = {
        {"without colour", {3, account_id(), "primary", "Kalender", std::nullopt, true, true, false},
         "{\"id\":3,\"account_id\":" ACCOUNT_ID
         R"(,"remote_id":"primary","name":"Kalender","color":null,"can_edit":true,"is_default":true,"hidden":false})"},
        {"hidden, read only, with colour", {4, account_id(), "x\\y", "Feiertage", "#9fe1e7", false, false, true},
         "{\"id\":4,\"account_id\":" ACCOUNT_ID
         R"(,"remote_id":"x\\y","name":"Feiertage","color":"#9fe1e7","can_edit":false,"is_default":false,"hidden":true})"},
    };
    // Runs both calendar cases, covering every boolean flag both ways.
    expect_written(calendars);
}

// The surname holds a byte that is not valid UTF-8, while the display name holds the same letter
// properly encoded, so only the surname gets the replacement character.
store::Contact full_contact() {
    core::ContactFields fields;
    fields.given_name = "Raro";
    fields.surname = "V\xf6ze";
    fields.display_name = "Raro V\u00f6ze";
    fields.emails = {{"raro@example.org", std::nullopt}, {"rv@work.example", "Arbeit"}};
    fields.mobile_phone = "+49 170 1234567";
    fields.business_phones = {"+49 30 1", "+49 30 2"};
    fields.home_phones = {"030 3"};
    fields.company = "Firma";
    fields.job_title = "Leitung";
    fields.birthday = core::CalendarDate{1980, 2, 29};
    fields.notes = "Zeile 1\nZeile 2";
    return {12, account_id(), "people/c1", "Raro V\u00f6ze", fields};
}

// The contact's fields sit at the top level next to the row keys rather than in a nested object;
// an empty fields value writes every optional as null and every list as [].
TEST(RecordWriters, ContactCarriesItsFieldsFlat) {
    const WriterCase<store::Contact> cases[] = {
        {"without any field", {5, account_id(), "c/5", "", {}},
         "{\"id\":5,\"account_id\":" ACCOUNT_ID R"(,"remote_id":"c/5","name":"","given_name":null,"surname":null,)"
         R"("display_name":null,"emails":[],"mobile_phone":null,"business_phones":[],"home_phones":[],)"
         R"("company":null,"job_title":null,"birthday":null,"notes":null})"},
        {"every field", full_contact(),
         "{\"id\":12,\"account_id\":" ACCOUNT_ID ",\"remote_id\":\"people/c1\",\"name\":\"Raro V\u00f6ze\","
         "\"given_name\":\"Raro\",\"surname\":\"V\xef\xbf\xbdze\",\"display_name\":\"Raro V\u00f6ze\","
         R"("emails":[{"address":"raro@example.org","name":null},{"address":"rv@work.example","name":"Arbeit"}],)"
         R"("mobile_phone":"+49 170 1234567","business_phones":["+49 30 1","+49 30 2"],"home_phones":["030 3"],)"
         R"("company":"Firma","job_title":"Leitung","birthday":"1980-02-29","notes":"Zeile 1\nZeile 2"})"},
    };
    // Runs both contact cases through the exact-text comparison.
    expect_written(cases);
}

// The front end edits a contact by sending back what it was given; the row's own keys are passed
// over and the fields read back unchanged.
TEST(RecordWriters, WrittenContactReadsBackAsItsFields) {
    // The surname is swapped for valid text, because a replaced byte would read back as a
    // different string and the comparison would fail.
    store::Contact valid_text = full_contact();
    valid_text.fields.surname = "V\u00f6ze";
    // Both an empty contact and a full one must survive writing then reading back as fields.
    for (const store::Contact& contact : {store::Contact{5, account_id(), "c/5", "", {}}, valid_text}) {
        const auto read = core::read_json_value<core::ContactFields>(nlohmann::json::parse(core::write_json(contact)));
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, contact.fields);
    }
}

// The all-default sidebar writes empty accounts and zero counts.
TEST(RecordWriters, Sidebar) {
    EXPECT_EQ(core::write_json(store::SidebarData{}),
              R"({"accounts":[],"unified_unread":0,"flagged":0,"pending":0})");
    store::Folder sent = never_selected_inbox();
    sent.id = 8;
    sent.path = "Sent";
    sent.name = "Gesendet";
    sent.role = core::FolderRole::sent;
    const store::SidebarData sidebar{
        {{bare_account(), {never_selected_inbox(), sent}, 0}, {bare_account(), {}, 4294967295U}}, 4, 2, 1};
    EXPECT_EQ(core::write_json(sidebar),
              "{\"accounts\":[{\"account\":" BARE_ACCOUNT ",\"folders\":[" NEVER_SELECTED_INBOX ","
              "{\"id\":8,\"account_id\":" ACCOUNT_ID ",\"path\":\"Sent\",\"name\":\"Gesendet\",\"role\":\"sent\","
              "\"uidvalidity\":null,\"uidnext\":null,\"highest_modseq\":null,\"unread\":0,\"total\":0}],"
              "\"inbox_unread\":0},"
              "{\"account\":" BARE_ACCOUNT ",\"folders\":[],\"inbox_unread\":4294967295}],"
              "\"unified_unread\":4,\"flagged\":2,\"pending\":1}");
}

// What a real store file gives for the sidebar and a message page is what the front end reads.
TEST(RecordWriters, RecordsReadFromAStoreFile) {
    // The store file lives in a temporary directory that is removed with dir.
    ombrelin::testing::TempDir dir{"ombrelin-bridge"};
    auto connection = store::open_store(dir / "ombrelin.db");
    ASSERT_TRUE(connection.has_value());
    // The account has to exist before its folder and message can be added.
    ASSERT_TRUE(store::upsert_account(*connection, bare_account()).has_value());
    // The folder id is assigned by the store, so it is kept and spliced into the expected text.
    const auto inbox = store::upsert_folder(*connection, account_id(), "INBOX", "Posteingang", core::FolderRole::inbox);
    ASSERT_TRUE(inbox.has_value());
    store::HeaderRecord header;
    header.account_id = account_id();
    header.folder_id = *inbox;
    header.uid = 9;
    header.subject = "Angebot f\xfcr Q3";
    header.to = {Address{std::nullopt, "anna@example.org"}};
    header.date = sys_days{2024y / May / 1} + 30s;
    // Bits 2 mark the message flagged but not seen, which makes the sidebar show one unread and
    // one flagged.
    header.flags = core::MessageFlags::from_bits(2);
    header.size = 2048;
    const auto message = store::upsert_headers(*connection, header);
    ASSERT_TRUE(message.has_value());
    // The shared store takes over the connection by move, so the connection must not be used after
    // this line.
    const store::SharedStore shared(std::move(*connection));

    const auto sidebar = store::with_cache_sidebar(shared);
    ASSERT_TRUE(sidebar.has_value());
    const std::string folder_id = std::to_string(*inbox);
    EXPECT_EQ(core::write_json(*sidebar),
              "{\"accounts\":[{\"account\":" BARE_ACCOUNT ",\"folders\":[{\"id\":" + folder_id +
                  ",\"account_id\":" ACCOUNT_ID ",\"path\":\"INBOX\",\"name\":\"Posteingang\",\"role\":\"inbox\","
                  "\"uidvalidity\":null,\"uidnext\":null,\"highest_modseq\":null,\"unread\":1,\"total\":1}],"
                  "\"inbox_unread\":1}],\"unified_unread\":1,\"flagged\":1,\"pending\":0}");

    // The unified scope with the all filter and no further options lists the single message just
    // added.
    const auto page = store::with_cache_list_messages(shared, core::Scope::unified(), core::MessageFilter::all, {});
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 1U);
    // The text is parsed back because the message id is assigned by the store and cannot be
    // written into a fixed string.
    const nlohmann::json written = nlohmann::json::parse(core::write_json(*page));
    EXPECT_EQ(written[0]["id"], *message);
    EXPECT_EQ(written[0]["folder_id"], *inbox);
    // The non-UTF-8 byte stored in the subject is replaced only when the summary is written.
    EXPECT_EQ(written[0]["subject"], "Angebot f\xef\xbf\xbdr Q3");
    EXPECT_EQ(written[0]["date"], "2024-05-01T00:00:30Z");
    EXPECT_EQ(written[0]["from"], nullptr);
    // Dumping a parsed object sorts its keys, so email comes before name here, unlike in the
    // writer's own output.
    EXPECT_EQ(written[0]["to"].dump(), R"([{"email":"anna@example.org","name":null}])");
    EXPECT_EQ(written[0]["flags"]["flagged"], true);
    EXPECT_EQ(written[0]["tags"].dump(), "[]");
}

}  // namespace
}  // namespace ombrelin::app
