// The reading commands (sidebar, message pages, threads, search, address suggestions) answer from
// the store alone; sync_now starts passes and answers at once.

#include "command_fixture.hpp"

#include <mail_store/access.hpp>
#include <mail_store/address_book.hpp>
#include <mail_store/messages.hpp>
#include <mail_store/pim.hpp>

#include <functional>
#include <set>

namespace ombrelin::app::test {
namespace {

using core::FolderRole;
using namespace std::chrono_literals;

// Turns an RFC 3339 text into whole seconds; value() throws if the text does not parse.
std::chrono::sys_seconds at(const char* text) {
    return std::chrono::sys_seconds(std::chrono::seconds(core::parse_rfc3339(text).value().seconds));
}

class Browsing : public CommandTest {
protected:
    // Two accounts, each with its own INBOX, so the unified view can be told apart from one
    // account's view.
    void SetUp() override {
        anna = add_account("anna", auth::Secret::password("pw"));
        bert = add_account("bert", auth::Secret::password("pw"));
        inbox = add_folder(anna, "INBOX", FolderRole::inbox).id;
        bert_inbox = add_folder(bert, "INBOX", FolderRole::inbox).id;
    }

    // A message with its search entry, as a sync pass stores it.
    std::int64_t store_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                               const std::string& subject, std::chrono::sys_seconds date, std::int64_t flags = 0) {
        // Only headers are written. upsert_headers returns the new message id, and every message
        // gets the same sender.
        store::HeaderRecord record;
        record.account_id = account.id;
        record.folder_id = folder;
        record.uid = uid;
        record.subject = subject;
        record.from = core::Address{std::nullopt, "anna@example.org"};
        record.date = date;
        record.flags = core::MessageFlags::from_bits(flags);
        auto id = store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_headers(c, record); });
        EXPECT_TRUE(id);
        // A failed write is already reported above; 0 is returned so the test can go on.
        return id.value_or(0);
    }

    // The "id" members of a list answer.
    std::vector<std::int64_t> listed(const InvocationAnswer& answer) {
        std::vector<std::int64_t> found;
        // A refused answer counts as a test failure and yields an empty list.
        if (!answer) {
            ADD_FAILURE() << answer.error();
            return found;
        }
        for (const auto& row : nlohmann::json::parse(*answer)) found.push_back(row.at("id").get<std::int64_t>());
        return found;
    }

    store::Account anna, bert;
    std::int64_t inbox = 0, bert_inbox = 0;
};

// The bound is exclusive. 12:00:00+02:00 is 10:00:00Z, so only the 09:59:59 message is listed.
// 06:00:01-04:00 is 10:00:01Z, which lets the 10:00:00 message in but not the later one. With no
// bound or a null one, all three come back newest first.
TEST_F(Browsing, APageEndsStrictlyBeforeItsBoundWhateverTheOffset) {
    const auto early = store_message(anna, inbox, 1, "fr\u00FCh", at("2024-05-01T09:59:59Z"));
    const auto exact = store_message(anna, inbox, 2, "genau", at("2024-05-01T10:00:00Z"));
    const auto late = store_message(anna, inbox, 3, "sp\u00E4t", at("2024-05-01T10:00:01Z"));
    const std::string unified = R"("scope": {"kind": "unified"}, "filter": "all")";
    EXPECT_EQ(listed(call("messages", "{" + unified + R"(, "before": "2024-05-01T12:00:00+02:00"})")),
              std::vector<std::int64_t>{early});
    EXPECT_EQ(listed(call("messages", "{" + unified + R"(, "before": "2024-05-01T06:00:01-04:00"})")),
              (std::vector<std::int64_t>{exact, early}));
    EXPECT_EQ(listed(call("messages", "{" + unified + "}")), (std::vector<std::int64_t>{late, exact, early}));
    EXPECT_EQ(listed(call("messages", "{" + unified + R"(, "before": null})")),
              (std::vector<std::int64_t>{late, exact, early}));
    // An empty folder and an unknown thread both answer an empty array, not an error.
    const auto empty = add_folder(anna, "Leer", FolderRole::other).id;
    EXPECT_EQ(call("messages", R"({"scope": {"kind": "folder", "folder": )" + std::to_string(empty) +
                                   R"(}, "filter": "all"})"),
              answered("[]"));
    EXPECT_EQ(call("thread", R"({"thread": 999999})"), answered("[]"));
}

// A full page carries every message of its last date, so the next page (before that date) loses
// none: the page may hold more than 100.
TEST_F(Browsing, AFullPageKeepsTheMessagesThatShareItsLastDate) {
    const auto base = at("2024-05-01T10:00:00Z");
    // 95 messages are newer than base and 10 share it, 105 in all. The first page must take all
    // ten of the shared date, so it holds more than 100.
    for (std::uint32_t i = 0; i < 95; ++i) store_message(anna, inbox, 100 + i, "neu", base + std::chrono::hours(i + 1));
    for (std::uint32_t i = 0; i < 10; ++i) store_message(anna, inbox, 200 + i, "gleich", base);
    store_message(anna, inbox, 300, "alt", base - 1h);
    const auto first = nlohmann::json::parse(call("messages", R"({"scope": {"kind": "unified"}, "filter": "all"})").value());
    ASSERT_EQ(first.size(), 105u);
    EXPECT_EQ(first.back().at("date"), "2024-05-01T10:00:00Z");
    // The next page, bounded by that last date, holds only the older message.
    const auto next = nlohmann::json::parse(
        call("messages", R"({"scope": {"kind": "unified"}, "filter": "all", "before": "2024-05-01T10:00:00Z"})").value());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].at("subject"), "alt");
}

TEST_F(Browsing, SearchNeedsAUsableWordAndKeepsToTheAccount) {
    const auto mine = store_message(anna, inbox, 1, "Quittung Mai", at("2024-05-01T10:00:00Z"));
    // Flags 16 keep this message out of every result below, though its subject matches.
    const auto hidden = store_message(anna, inbox, 2, "Quittung gel\u00F6scht", at("2024-05-01T11:00:00Z"), 16);
    const auto theirs = store_message(bert, bert_inbox, 1, "Quittung Juni", at("2024-06-01T10:00:00Z"));
    static_cast<void>(hidden);
    const std::string anna_id = quoted(core::to_string(anna.id));
    // Empty, blank and punctuation-only queries give no results. "quitt" matches as a prefix.
    // Results come newest first, so bert's June message leads unless the account limits the search
    // to anna.
    const std::pair<std::string, std::vector<std::int64_t>> cases[] = {
        {R"({"query": ""})", {}},
        {R"({"query": "   "})", {}},
        {R"({"query": "?! -- \"\" ..."})", {}},
        {R"({"query": "quitt"})", {theirs, mine}},
        {R"({"query": "Quittung", "account": null})", {theirs, mine}},
        {R"({"query": "Quittung", "account": )" + anna_id + "}", {mine}},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(listed(call("search", payload)), expected) << payload;
}

// The address book's suggestions come first; the providers' contacts fill up to eight with
// addresses not suggested yet (ASCII case ignored); names and addresses are trimmed.
TEST_F(Browsing, ContactsMergeTheAddressBookWithTheProvidersContacts) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::optional<std::string>, std::string>> address_book;  // most used first
        std::vector<std::vector<std::string>> contacts;  // per contact: its name, then its addresses
        std::string prefix;
        std::string answer;
    };
    const Case cases[] = {
        {"an empty prefix: the address book only",
         {{"Anna", "anna@example.org"}, {std::nullopt, "bert@example.org"}},
         {{"Anita", "anita@example.org"}},
         "",
         R"([{"name":"Anna","email":"anna@example.org"},{"name":null,"email":"bert@example.org"}])"},
        {"a known address in other letters is dropped, a new one added",
         {{"Anna", "anna@example.org"}, {"Anja", "anja@example.org"}, {"Andi", "andi@example.org"}},
         {{"Anna Alt", "ANNA@example.org", "annette@example.org"}},
         "an",
         R"([{"name":"Anna","email":"anna@example.org"},{"name":"Anja","email":"anja@example.org"},)"
         R"({"name":"Andi","email":"andi@example.org"},{"name":"Anna Alt","email":"annette@example.org"}])"},
        {"a contact's address twice: the first spelling",
         {},
         {{"Zoe", "zoe@example.org", "ZOE@example.org"}},
         "zo",
         R"([{"name":"Zoe","email":"zoe@example.org"}])"},
        {"eight from the address book leave no room",
         {{std::nullopt, "k1@example.org"}, {std::nullopt, "k2@example.org"}, {std::nullopt, "k3@example.org"},
          {std::nullopt, "k4@example.org"}, {std::nullopt, "k5@example.org"}, {std::nullopt, "k6@example.org"},
          {std::nullopt, "k7@example.org"}, {std::nullopt, "k8@example.org"}},
         {{"Kai", "kai@example.org"}},
         "k",
         R"([{"name":null,"email":"k1@example.org"},{"name":null,"email":"k2@example.org"},)"
         R"({"name":null,"email":"k3@example.org"},{"name":null,"email":"k4@example.org"},)"
         R"({"name":null,"email":"k5@example.org"},{"name":null,"email":"k6@example.org"},)"
         R"({"name":null,"email":"k7@example.org"},{"name":null,"email":"k8@example.org"}])"},
        {"blank names become null, blanks around go",
         {{"  ", " tom@example.org "}, {" Tina ", "tina@example.org"}},
         {},
         "",
         R"([{"name":null,"email":"tom@example.org"},{"name":"Tina","email":"tina@example.org"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both contact tables are emptied, so each case sees only its own data.
        exec("DELETE FROM contacts; DELETE FROM pim_contacts;");
        auto written = store::with_cache(engine->store(), [&](store::Connection& conn) -> std::expected<void, store::StoreError> {
            // Earlier entries are used more often, so they come first.
            for (std::size_t i = 0; i < c.address_book.size(); ++i) {
                const auto& [name, email] = c.address_book[i];
                std::optional<std::string_view> given;
                // A null name is passed as no name at all.
                if (name) given = *name;
                // Entry i is recorded size - i times, so earlier entries have more uses: with
                // three entries, the counts are 3, 2 and 1.
                for (std::size_t use = i; use < c.address_book.size(); ++use) {
                    if (auto done = store::record_contact_use(conn, email, given, true); !done) return done;
                }
            }
            return {};
        });
        ASSERT_TRUE(written);
        std::vector<store::Contact> contacts;
        for (std::size_t i = 0; i < c.contacts.size(); ++i) {
            store::Contact contact;
            contact.account_id = anna.id;
            contact.remote_id = "c" + std::to_string(i);
            contact.fields.display_name = c.contacts[i][0];
            for (std::size_t e = 1; e < c.contacts[i].size(); ++e) contact.fields.emails.push_back({c.contacts[i][e], {}});
            contacts.push_back(contact);
        }
        // The provider contacts are stored under anna's account, replacing any she had.
        ASSERT_TRUE(store::with_cache_replace_pim_contacts(engine->store(), anna, contacts));
        EXPECT_EQ(call("contacts", R"({"prefix": )" + quoted(c.prefix) + "}"), answered(c.answer));
    }
}

// anna's inbox has one message with flags 0 and one with flags 3; bert's has one with flags 2. Bit
// 1 is seen and bit 2 flagged, so each inbox has one unread message and the unified count is 2.
// The two messages with bit 2 make flagged 2, and the one outbox entry is pending.
TEST_F(Browsing, TheSidebarCountsFromOneStateOfTheStore) {
    store_message(anna, inbox, 1, "a", at("2024-05-01T10:00:00Z"));
    store_message(anna, inbox, 2, "b", at("2024-05-01T10:00:00Z"), 3);
    store_message(bert, bert_inbox, 1, "c", at("2024-05-01T10:00:00Z"), 2);
    add_outbox(bert, {"x@example.org"}, "Subject: x\r\n\r\nx\r\n");
    const auto sidebar = nlohmann::json::parse(call("sidebar").value());
    ASSERT_EQ(sidebar.at("accounts").size(), 2u);
    EXPECT_EQ(sidebar.at("accounts")[0].at("inbox_unread"), 1);
    EXPECT_EQ(sidebar.at("accounts")[1].at("inbox_unread"), 1);
    EXPECT_EQ(sidebar.at("unified_unread"), 2);
    EXPECT_EQ(sidebar.at("flagged"), 2);
    EXPECT_EQ(sidebar.at("pending"), 1);
}

TEST_F(Browsing, EveryReadingCommandReportsAPoisonedStore) {
    // After poison_store, every command listed, writing ones included, must refuse with the same
    // storage error.
    poison_store();
    const std::pair<std::string, std::string> calls[] = {
        {"sidebar", "{}"},
        {"messages", R"({"scope": {"kind": "flagged"}, "filter": "unread"})"},
        {"thread", R"({"thread": 1})"},
        {"search", R"({"query": "Quittung"})"},
        {"contacts", R"({"prefix": ""})"},
        {"tags", "{}"},
        {"create_tag", R"({"name": "Rot"})"},
        {"update_tag", R"({"id": 1, "name": "Rot", "color": "#c00"})"},
        {"allow_remote", R"({"scope": "domain", "value": "example.org"})"},
    };
    for (const auto& [command, payload] : calls) {
        EXPECT_EQ(call(command, payload), refused("storage: cache lock poisoned")) << command;
    }
}

// sync_now answers before the passes begin; they report through their events.
TEST_F(CommandTest, SyncNowStartsThePassesOfOneOrEveryAccount) {
    start_dovecot();
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    const store::Account bob = add_account("bob", auth::Secret::password("bob's password"));
    events();
    // null comes back before any pass reports. The first event after it is the start of alice's
    // pass, and its end is awaited by polling.
    EXPECT_EQ(call("sync_now", R"({"account": )" + quoted(core::to_string(alice.id)) + "}"), answered("null"));
    const auto one = events_until(1);
    EXPECT_EQ(one.front(), ev::started(alice));
    EXPECT_TRUE(sync::test::eventually([&] {
        for (const Event& event : events()) {
            if (event == ev::finished(alice)) return true;
        }
        return false;
    }));

    // An empty payload starts a pass for each account. Finishes are collected across polls, so one
    // seen in an earlier poll is not lost.
    EXPECT_EQ(call("sync_now", "{}"), answered("null"));
    std::set<std::string> finished;
    EXPECT_TRUE(sync::test::eventually([&] {
        for (const Event& event : events()) {
            if (event == ev::finished(alice)) finished.insert("alice");
            if (event == ev::finished(bob)) finished.insert("bob");
        }
        return finished.size() == 2;
    }));
}

}  // namespace
}  // namespace ombrelin::app::test
