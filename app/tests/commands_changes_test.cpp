// Flags, archive, trash, read-all and tags: what each command changes locally, what it queues for
// the server, and which accounts it announces; then, on Dovecot, what the replay makes of it.

#include "command_fixture.hpp"

#include <mail_store/access.hpp>
#include <mail_store/tags.hpp>

#include "store_fixture.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace ombrelin::app::test {
namespace {

using core::FolderRole;

// Three accounts whose replays cannot reach a server, so the queue can be read as the commands
// left it: a with every role folder, b with an all-role folder instead of archive and trash, c
// with its inbox only, d without folders.
class ChangeTable : public CommandTest {
public:
    // Four accounts: a has inbox, archive, trash and flagged folders; b has an inbox and an all
    // folder; c has only an inbox; d has none. Keywords are on for a's and c's inboxes only, so
    // tag changes on b stay local. names maps each id to its letter for announced.
    void SetUp() override {
        a = add_account("anna", auth::Secret::password("pw"));
        b = add_account("bert", auth::Secret::password("pw"));
        c = add_account("carl", auth::Secret::password("pw"));
        d = add_account("dora", auth::Secret::password("pw"));
        a_inbox = add_folder(a, "INBOX", FolderRole::inbox).id;
        a_archive = add_folder(a, "Archive", FolderRole::archive).id;
        add_folder(a, "Trash", FolderRole::trash);
        add_folder(a, "Starred", FolderRole::flagged);
        b_inbox = add_folder(b, "INBOX", FolderRole::inbox).id;
        add_folder(b, "All", FolderRole::all);
        c_inbox = add_folder(c, "INBOX", FolderRole::inbox).id;
        ASSERT_TRUE(store::with_cache_set_folder_keywords(engine->store(), a_inbox, true));
        ASSERT_TRUE(store::with_cache_set_folder_keywords(engine->store(), c_inbox, true));
        names = {{core::to_string(a.id), "a"}, {core::to_string(b.id), "b"}, {core::to_string(c.id), "c"},
                 {core::to_string(d.id), "d"}};
    }

    // Messages by UID: 42 (unread), 43 (read, tagged Wichtig), 44 (answered and draft) in a's
    // inbox, 7 in a's archive, 5 in b's inbox, 9 in c's inbox; the tags Wichtig and Leer.
    void seed() {
        // Clears earlier rows, so every table row starts from the same store. The last argument of
        // add_message is the flag bits, for example 12 for UID 44.
        exec("DELETE FROM pending_actions; DELETE FROM messages; DELETE FROM tags;");
        ids = {{42, add_message(a, a_inbox, 42, 0)}, {43, add_message(a, a_inbox, 43, 1)},
               {44, add_message(a, a_inbox, 44, 12)}, {7, add_message(a, a_archive, 7, 0)},
               {5, add_message(b, b_inbox, 5, 0)},    {9, add_message(c, c_inbox, 9, 0)}};
        wichtig = store::with_cache_insert_tag(engine->store(), "Wichtig", std::nullopt).value().id;
        leer = store::with_cache_insert_tag(engine->store(), "Leer", std::nullopt).value().id;
        auto tagged = store::with_cache(engine->store(), [&](store::Connection& conn) {
            return store::set_message_tag(conn, ids.at(43), wichtig, true);
        });
        ASSERT_TRUE(tagged);
    }

    // Every message as "uid:flags:tags", then the tag names.
    std::vector<std::string> local_state() {
        // Each message becomes "uid:flags:tags", with "-" when untagged. A last row "tags ..."
        // lists all tag names sorted, or "-" when there are none.
        auto state_rows = rows(
            "SELECT m.uid || ':' || m.flags || ':' || COALESCE((SELECT group_concat(t.name) FROM message_tags mt "
            "JOIN tags t ON t.id = mt.tag_id WHERE mt.message_id = m.id), '-') FROM messages m ORDER BY m.uid");
        state_rows.push_back("tags " + rows("SELECT COALESCE(group_concat(name), '-') FROM "
                                            "(SELECT name FROM tags ORDER BY name)")
                                           .at(0));
        return state_rows;
    }

    // The accounts announced (by their letters), after their replays have ended.
    std::multiset<std::string> announced(std::size_t expected) {
        std::multiset<std::string> accounts;
        std::size_t replays = 0;
        // Each announced account should give one MessagesChanged plus one QueueChanged when its
        // replay ends, so 2 × expected events are awaited; with none expected, the pending events
        // are taken. Any other event fails the test, and every change must be for the whole
        // account, with no folder.
        for (const Event& event : expected == 0 ? events() : events_until(2 * expected)) {
            if (const auto* changed = std::get_if<core::sync_event::MessagesChanged>(&event)) {
                EXPECT_EQ(changed->folder, std::nullopt);
                const auto name = names.find(core::to_string(changed->account));
                // An id not among the four accounts is counted as "unknown".
                accounts.insert(name == names.end() ? "unknown" : name->second);
            } else if (std::holds_alternative<core::sync_event::QueueChanged>(event)) {
                ++replays;
            } else {
                ADD_FAILURE() << "unexpected event " << core::sync_event_type(event);
            }
        }
        EXPECT_EQ(replays, expected);
        return accounts;
    }

    std::string id(std::uint32_t uid) const { return std::to_string(ids.at(uid)); }
    std::string id_list(const std::vector<std::uint32_t>& uids) const {
        std::string list;
        // UID 0 is written as 999999, an id no message has, so a command can fail partway through
        // its list.
        for (const std::uint32_t uid : uids) list += (list.empty() ? "" : ",") + (uid == 0 ? "999999" : id(uid));
        return "[" + list + "]";
    }

    store::Account a, b, c, d;
    std::int64_t a_inbox = 0, a_archive = 0, b_inbox = 0, c_inbox = 0;
    std::map<std::uint32_t, std::int64_t> ids;
    std::int64_t wichtig = 0, leer = 0;
    std::map<std::string, std::string> names;
};

const std::string untouched_tags = "tags Leer,Wichtig";
const std::vector<std::string> untouched{"5:0:-", "7:0:-", "9:0:-", "42:0:-", "43:1:Wichtig", "44:12:-", untouched_tags};

// Applies changes by row key, the text before the first ':' (the whole row for the tags row). A
// matched row is replaced, or dropped when the replacement is empty, as for a message moved out of
// its folder.
std::vector<std::string> with(std::vector<std::string> state, const std::map<std::string, std::string>& changes) {
    std::vector<std::string> result;
    for (const std::string& row : state) {
        const std::string key = row.substr(0, row.find(':'));
        const auto change = changes.find(key);
        if (change == changes.end()) {
            result.push_back(row);
        } else if (!change->second.empty()) {
            result.push_back(change->second);
        }
    }
    return result;
}

// A queued flag action as queued() prints it; the doubled escape gives a JSON-escaped backslash
// before the flag name.
std::string flag_action(const char* flag, const char* folder, bool on, std::uint32_t uid) {
    return std::string("flag {\"flag\":\"\\\\") + flag + "\",\"folder\":\"" + folder + "\",\"on\":" +
           (on ? "true" : "false") + ",\"uids\":[" + std::to_string(uid) + "]}";
}
std::string move_action(const char* folder, const char* target, std::uint32_t uid) {
    return std::string("move {\"folder\":\"") + folder + "\",\"target\":\"" + target + "\",\"uids\":[" +
           std::to_string(uid) + "]}";
}
std::string keyword_action(const char* folder, bool on, std::uint32_t uid) {
    return std::string("keyword {\"folder\":\"") + folder + "\",\"keyword\":\"Wichtig\",\"on\":" +
           (on ? "true" : "false") + ",\"uids\":[" + std::to_string(uid) + "]}";
}
std::string seen_all(const char* folder) { return std::string("seen_all {\"folder\":\"") + folder + "\",\"uids\":[]}"; }

const std::string not_found = "not found: record";

TEST_F(ChangeTable, EachCommandChangesTheStoreQueuesPerMessageAndStopsAtTheFirstFailure) {
    using T = ChangeTable;
    struct Row {
        std::string what;
        std::string command;
        std::function<std::string(const T&)> payload;
        InvocationAnswer answer;
        std::vector<std::string> queue;
        std::multiset<std::string> announced;
        std::vector<std::string> state;
    };
    const auto ids_of = [](std::vector<std::uint32_t> uids) {
        return [uids](const T& t) { return R"({"ids": )" + t.id_list(uids) + "}"; };
    };
    const auto flag = [](std::vector<std::uint32_t> uids, const char* kind, bool on) {
        return [uids, kind, on](const T& t) {
            return R"({"ids": )" + t.id_list(uids) + R"(, "flag": ")" + kind + R"(", "on": )" + (on ? "true" : "false") + "}";
        };
    };
    // unknown_tag sends tag id 999999 instead of Wichtig's.
    const auto tag = [](std::vector<std::uint32_t> uids, bool on, bool unknown_tag = false) {
        return [uids, on, unknown_tag](const T& t) {
            return R"({"ids": )" + t.id_list(uids) + R"(, "tag": )" +
                   (unknown_tag ? std::string("999999") : std::to_string(t.wichtig)) + R"(, "on": )" +
                   (on ? "true" : "false") + "}";
        };
    };
    // Takes a pointer to one of the account members, so each row can pick its account.
    const auto account = [](const store::Account T::*which) {
        return [which](const T& t) { return R"({"account": ")" + core::to_string((t.*which).id) + R"("})"; };
    };
    const std::string no_archive = "not found: Kein Ordner f\u00FCr \u201Earchive\u201C in diesem Konto";
    const std::string no_trash = "not found: Kein Ordner f\u00FCr \u201Etrash\u201C in diesem Konto";
    // A failure keeps what was changed and queued before the failing id but announces nothing. A
    // duplicate id is queued each time. Flagging 44 turns 12 into 14, keeping the other bits.
    // Archive skips messages already archived and falls back to the all folder; trash has no such
    // fallback. mark_all_read queues every folder of a but the flagged one.
    const Row rows_to_check[] = {
        {"no ids", "set_flag", flag({}, "seen", true), answered("null"), {}, {}, untouched},
        {"already read: written and queued all the same", "set_flag", flag({43}, "seen", true), answered("null"),
         {flag_action("Seen", "INBOX", true, 43)}, {"a"}, untouched},
        {"the same id twice", "set_flag", flag({42, 42}, "seen", true), answered("null"),
         {flag_action("Seen", "INBOX", true, 42), flag_action("Seen", "INBOX", true, 42)}, {"a"},
         with(untouched, {{"42", "42:1:-"}})},
        {"two accounts, each announced once", "set_flag", flag({42, 5, 42}, "flagged", true), answered("null"),
         {flag_action("Flagged", "INBOX", true, 42), flag_action("Flagged", "INBOX", true, 5),
          flag_action("Flagged", "INBOX", true, 42)},
         {"a", "b"}, with(untouched, {{"42", "42:2:-"}, {"5", "5:2:-"}})},
        {"the third id unknown", "set_flag", flag({42, 43, 0, 44}, "seen", false), refused(not_found),
         {flag_action("Seen", "INBOX", false, 42), flag_action("Seen", "INBOX", false, 43)}, {},
         with(untouched, {{"43", "43:0:Wichtig"}})},
        {"flagged leaves the other bits", "set_flag", flag({44}, "flagged", true), answered("null"),
         {flag_action("Flagged", "INBOX", true, 44)}, {"a"}, with(untouched, {{"44", "44:14:-"}})},
        {"archive nothing", "archive", ids_of({}), answered("null"), {}, {}, untouched},
        {"archive what is archived", "archive", ids_of({7}), answered("null"), {}, {}, untouched},
        {"archive one of two", "archive", ids_of({42, 7}), answered("null"), {move_action("INBOX", "Archive", 42)},
         {"a"}, with(untouched, {{"42", ""}})},
        {"archive falls back to all", "archive", ids_of({5}), answered("null"), {move_action("INBOX", "All", 5)},
         {"b"}, with(untouched, {{"5", ""}})},
        {"archive without archive or all", "archive", ids_of({9}), refused(no_archive), {}, {}, untouched},
        {"trash never falls back to all", "trash", ids_of({5}), refused(no_trash), {}, {}, untouched},
        {"trash stops at the account without trash", "trash", ids_of({42, 43, 9, 44}), refused(no_trash),
         {move_action("INBOX", "Trash", 42), move_action("INBOX", "Trash", 43)}, {},
         with(untouched, {{"42", ""}, {"43", ""}})},
        {"read all but the flagged view", "mark_all_read", account(&T::a), answered("null"),
         {seen_all("INBOX"), seen_all("Archive"), seen_all("Trash")}, {"a"},
         with(untouched, {{"7", "7:1:-"}, {"42", "42:1:-"}, {"44", "44:13:-"}})},
        {"read all without folders", "mark_all_read", account(&T::d), answered("null"), {}, {"d"}, untouched},
        {"read all of an unknown account", "mark_all_read",
         [](const T&) { return std::string(R"({"account": "0f8fad5b-d9cb-469f-a165-70867728950e"})"); },
         answered("null"), {}, {"unknown"}, untouched},
        {"tag nothing", "set_tag", tag({}, true), answered("null"), {}, {}, untouched},
        {"tag where keywords are unknown: local only, still announced", "set_tag", tag({5}, true), answered("null"),
         {}, {"b"}, with(untouched, {{"5", "5:0:Wichtig"}})},
        {"an unknown tag", "set_tag", tag({42}, true, true), refused(not_found), {}, {}, untouched},
        {"tag until the unknown message", "set_tag", tag({42, 9, 0, 44}, true), refused(not_found),
         {keyword_action("INBOX", true, 42), keyword_action("INBOX", true, 9)}, {},
         with(untouched, {{"9", "9:0:Wichtig"}, {"42", "42:0:Wichtig"}})},
        {"untag", "set_tag", tag({43}, false), answered("null"), {keyword_action("INBOX", false, 43)}, {"a"},
         with(untouched, {{"43", "43:1:-"}})},
        {"delete an unused tag", "delete_tag", [](const T& t) { return R"({"id": )" + std::to_string(t.leer) + "}"; },
         answered("null"), {}, {}, with(untouched, {{"tags Leer,Wichtig", "tags Wichtig"}})},
        {"delete a tag in use", "delete_tag", [](const T& t) { return R"({"id": )" + std::to_string(t.wichtig) + "}"; },
         answered("null"), {keyword_action("INBOX", false, 43)}, {"a"},
         with(untouched, {{"43", "43:1:-"}, {"tags Leer,Wichtig", "tags Leer"}})},
        {"delete an unknown tag", "delete_tag", [](const T&) { return std::string(R"({"id": 999999})"); },
         refused(not_found), {}, {}, untouched},
    };
    // Each row reseeds the store and drains old events. The number of distinct accounts in the row
    // tells announced how many replays to wait for.
    for (const Row& row : rows_to_check) {
        SCOPED_TRACE(row.what);
        seed();
        events();
        EXPECT_EQ(call(row.command, row.payload(*this)), row.answer);
        EXPECT_EQ(announced(std::set<std::string>(row.announced.begin(), row.announced.end()).size()), row.announced);
        EXPECT_EQ(queued(), row.queue);
        EXPECT_EQ(local_state(), row.state);
    }
}

}  // namespace
}  // namespace ombrelin::app::test

namespace ombrelin::app::test {
namespace {

using core::FolderRole;

class ChangesOnDovecot : public CommandTest {
protected:
    // Five messages are seeded, and alice is synced once with archive and trash folders. ids are
    // the five local ids in UID order, matching UIDs 1 to 5.
    void SetUp() override {
        start_dovecot();
        std::vector<std::string> messages;
        for (const char* subject : {"Eins", "Zwei", "Drei", "Vier", "Fuenf"}) {
            messages.push_back(sync::test::message_text(subject));
        }
        dovecot->seed("alice", "INBOX", messages);
        alice = mail_account("alice", "secret", {{"Archive", FolderRole::archive}, {"Trash", FolderRole::trash}});
        inbox = rows("SELECT id FROM folders WHERE path = 'INBOX'").at(0);
        ids = message_ids(std::stoll(inbox));
        ASSERT_EQ(ids.size(), 5u);
        events();
    }

    // The command, then the replay it started, to its end.
    void replayed(const std::string& command, const std::string& payload) {
        // Each command must answer null and announce alice's change, and its replay must end with
        // an empty queue, so the server checks after it see the replay's result.
        ASSERT_EQ(call(command, payload), answered("null"));
        EXPECT_EQ(events_until(2), (std::vector<Event>{ev::changed(alice), ev::queue()}));
        EXPECT_EQ(queued(), std::vector<std::string>{});
    }

    store::Account alice;
    std::string inbox;
    std::vector<std::int64_t> ids;
};

// Every kind of queued action, replayed: the server ends up as the local store already was.
TEST_F(ChangesOnDovecot, TheReplayPerformsWhatEachCommandQueued) {
    replayed("set_flag", R"({"ids": [)" + std::to_string(ids[0]) + R"(], "flag": "seen", "on": true})");
    replayed("set_flag", R"({"ids": [)" + std::to_string(ids[1]) + R"(], "flag": "flagged", "on": true})");
    // Seen went to UID 1 and Flagged to UID 2.
    EXPECT_EQ(server_flags("alice", "INBOX"),
              (std::map<std::uint32_t, std::string>{{1, "\\Seen"}, {2, "\\Flagged"}, {3, ""}, {4, ""}, {5, ""}}));

    replayed("archive", R"({"ids": [)" + std::to_string(ids[2]) + "]}");
    replayed("trash", R"({"ids": [)" + std::to_string(ids[3]) + "]}");
    // archive and trash moved UIDs 3 and 4 out of INBOX.
    EXPECT_EQ(server_subjects("alice", "INBOX"), (std::vector<std::string>{"Eins", "Zwei", "Fuenf"}));
    EXPECT_EQ(server_subjects("alice", "Archive"), std::vector<std::string>{"Drei"});
    EXPECT_EQ(server_subjects("alice", "Trash"), std::vector<std::string>{"Vier"});

    const auto tag = call("create_tag", R"({"name": "Wichtig"})");
    ASSERT_TRUE(tag);
    const auto tag_id = nlohmann::json::parse(*tag).at("id").get<std::int64_t>();
    replayed("set_tag", R"({"ids": [)" + std::to_string(ids[4]) + R"(], "tag": )" + std::to_string(tag_id) +
                            R"(, "on": true})");
    // The tag reaches the server as a keyword of the same name.
    EXPECT_EQ(server_flags("alice", "INBOX").at(5), "Wichtig");

    replayed("mark_all_read", R"({"account": ")" + core::to_string(alice.id) + R"("})");
    // Seen is added to the three messages left in INBOX, keeping their other flags.
    EXPECT_EQ(server_flags("alice", "INBOX"),
              (std::map<std::uint32_t, std::string>{{1, "\\Seen"}, {2, "\\Flagged \\Seen"}, {5, "\\Seen Wichtig"}}));
}

}  // namespace
}  // namespace ombrelin::app::test

namespace ombrelin::app::test {
namespace {

// set_flag reads, changes and writes the flags in one hold of the store: a server's change
// stored meanwhile (here the flagged bit, set and checked by a stand-in for the sync pass) is
// never written back over.
TEST_F(CommandTest, AFlagChangeFromTheServerIsNeverLostToSetFlag) {
    const store::Account account = add_account("anna", auth::Secret::password("pw"));
    const std::string message =
        std::to_string(add_message(account, add_folder(account, "INBOX", core::FolderRole::inbox).id, 1));
    std::atomic<bool> done = false;
    std::atomic<int> lost = 0;
    // This thread sets bit 2 under one hold, lets go, then holds again and checks the bit is still
    // set before clearing it. If set_flag read the flags before the first hold and wrote them back
    // after it, bit 2 would be gone and lost would count it.
    std::thread server_side([&] {
        while (!done) {
            auto held = engine->store().hold();
            store::test::exec_or_fail(held->connection(), "UPDATE messages SET flags = flags | 2 WHERE id = " + message);
            held.reset();
            held = engine->store().hold();
            const auto flags = store::test::query_int(held->connection(), "SELECT flags FROM messages WHERE id = " + message);
            if ((flags & 2) == 0) ++lost;
            store::test::exec_or_fail(held->connection(), "UPDATE messages SET flags = flags & ~2 WHERE id = " + message);
        }
    });
    // Alternates seen on and off, so every call writes a changed value.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(call("set_flag", R"({"ids": [)" + message + R"(], "flag": "seen", "on": )" +
                                       (i % 2 == 0 ? "true" : "false") + "}"),
                  answered("null"));
    }
    done = true;
    server_side.join();
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace ombrelin::app::test
