// Queueing of moves and tags: the store rows written, the accounts pushed. The accounts' servers
// cannot be reached, so the replays that the pushes start leave the queue as written.
#include "sync_fixture.hpp"

#include <mail_sync/queueing.hpp>

#include <algorithm>

namespace ombrelin::sync::test {
namespace {

// Each helper reads the store directly, so the tests check the rows that queueing wrote and not
// the replay's effect on any server.
class Queueing : public SyncTest {
protected:
    // One account with its INBOX and, depending on the role asked for, an optional second folder.
    struct Mailbox {
        store::Account account;
        FolderEntry inbox;
        std::optional<FolderEntry> other;
    };
    // An account with an INBOX and, when `role` is given, a folder "Other" of that role.
    Mailbox mailbox(std::optional<core::FolderRole> role) {
        Mailbox made{add_account("alice", auth::Secret::password("secret")), {}, std::nullopt};
        made.inbox = add_folder(made.account, "INBOX", core::FolderRole::inbox);
        // The second folder is named "Other" whatever its role, so move targets below read
        // "Other".
        if (role) made.other = add_folder(made.account, "Other", *role);
        return made;
    }
    // Each queued action as "kind|payload", in the order it was queued.
    std::vector<std::string> actions() { return rows("SELECT kind, payload FROM pending_actions ORDER BY id"); }
    std::int64_t messages(std::initializer_list<std::int64_t> ids) {
        std::string list;
        // Joins the ids with commas, for example {3, 5} gives "3,5", and counts how many of them
        // are still stored locally.
        for (std::int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
        return count("SELECT COUNT(*) FROM messages WHERE id IN (" + list + ")");
    }
    // The messages_changed events of a push, once every pushed account's replay has reported back.
    std::vector<Event> pushed(std::size_t accounts) {
        // Each pushed account yields a changed event and a queue event from its replay, so 2 *
        // accounts events are awaited.
        std::vector<Event> got = events_until(2 * accounts);
        const std::size_t replays = static_cast<std::size_t>(
            std::count_if(got.begin(), got.end(), [](const Event& e) { return e == ev::queue(); }));
        EXPECT_EQ(replays, accounts);
        std::erase(got, ev::queue());
        return got;
    }
    // Clears the queue so that actions() in each section sees only the rows that section queued.
    Mailbox fresh() {
        exec("DELETE FROM pending_actions");
        return mailbox(std::nullopt);
    }

    // The failed replays' log lines are not what these tests look at.
    core::LogCapture replay_logs;
};

// The move sections share one engine. Those that check actions() exactly clear pending_actions
// first.
TEST_F(Queueing, MovesToARole) {
    using core::FolderRole;
    {
        SCOPED_TRACE("a message already in the archive is left alone");
        const Mailbox a = mailbox(FolderRole::archive);
        const std::int64_t archived = add_message(a.account, a.other->id, 7);
        // The message is already in the role's folder, so nothing is queued, the message stays and
        // nothing is pushed.
        ASSERT_TRUE(queue_move_to_role(engine, std::vector<std::int64_t>{archived}, FolderRole::archive));
        EXPECT_EQ(actions(), std::vector<std::string>{});
        EXPECT_EQ(messages({archived}), 1);
        EXPECT_EQ(events(), std::vector<Event>{});
    }
    {
        SCOPED_TRACE("the archive falls back to the folder of role all");
        // This account has no archive folder, only one of role all, so that folder ("Other") is
        // the target.
        const Mailbox a = mailbox(FolderRole::all);
        const std::int64_t message = add_message(a.account, a.inbox.id, 7);
        ASSERT_TRUE(queue_move_to_role(engine, std::vector<std::int64_t>{message}, FolderRole::archive));
        EXPECT_EQ(actions(), std::vector<std::string>{R"(move|{"folder":"INBOX","target":"Other","uids":[7]})"});
        // The moved message is deleted from the local store at once, before the server is told.
        EXPECT_EQ(messages({message}), 0);
        EXPECT_EQ(pushed(1), std::vector<Event>{ev::changed(a.account)});
    }
    {
        // Messages are handled in the order given: a1 and a2 are queued, b1's account has no trash
        // folder, so it fails, and a3 is never reached.
        SCOPED_TRACE("the third message's account has no trash folder");
        exec("DELETE FROM pending_actions");
        const Mailbox a = mailbox(FolderRole::trash);
        const Mailbox b = mailbox(FolderRole::archive);
        const std::int64_t a1 = add_message(a.account, a.inbox.id, 1);
        const std::int64_t a2 = add_message(a.account, a.inbox.id, 2);
        const std::int64_t b1 = add_message(b.account, b.inbox.id, 1);
        const std::int64_t a3 = add_message(a.account, a.inbox.id, 3);
        const auto failed = queue_move_to_role(engine, std::vector<std::int64_t>{a1, a2, b1, a3}, FolderRole::trash);
        ASSERT_FALSE(failed);
        // The error text is compared exactly, typographic quotes included.
        EXPECT_EQ(core::fmt_core_error(failed.error()), "not found: Kein Ordner f\u00FCr \u201Etrash\u201C in diesem Konto");
        EXPECT_EQ(actions(), (std::vector<std::string>{R"(move|{"folder":"INBOX","target":"Other","uids":[1]})",
                                                       R"(move|{"folder":"INBOX","target":"Other","uids":[2]})"}));
        EXPECT_EQ(messages({a1, a2}), 0);
        EXPECT_EQ(messages({b1, a3}), 2);
        // A failure part-way through pushes no account, even though two actions were already
        // queued.
        EXPECT_EQ(events(), std::vector<Event>{}) << "nothing is pushed";
    }
    {
        SCOPED_TRACE("two accounts are pushed once each, in the order of their ids");
        exec("DELETE FROM pending_actions");
        const Mailbox a = mailbox(FolderRole::archive);
        const Mailbox b = mailbox(FolderRole::archive);
        const std::vector<std::int64_t> ids = {add_message(a.account, a.inbox.id, 1),
                                               add_message(b.account, b.inbox.id, 1),
                                               add_message(a.account, a.inbox.id, 2)};
        ASSERT_TRUE(queue_move_to_role(engine, ids, FolderRole::archive));
        EXPECT_EQ(actions().size(), 3u);
        std::vector<Event> expected = {ev::changed(a.account), ev::changed(b.account)};
        // The pushes follow account id order, so the expected order is swapped when b's id sorts
        // first.
        if (b.account.id < a.account.id) std::swap(expected[0], expected[1]);
        EXPECT_EQ(pushed(2), expected);
    }
    {
        SCOPED_TRACE("a message that is not stored");
        // An id with no stored message gives not_found("record").
        EXPECT_EQ(queue_move_to_role(engine, std::vector<std::int64_t>{999'999}, FolderRole::trash),
                  Done(std::unexpected(core::CoreError::not_found("record"))));
    }
}

TEST_F(Queueing, TagsAndTheirKeywords) {
    // The tag is created in the cache, with no value given for the second argument.
    auto tag = store::with_cache_insert_tag(engine->store(), "Projekt", std::nullopt);
    ASSERT_TRUE(tag);
    const std::string tag_id = std::to_string(tag->id);
    // Returns 1 when the message carries the tag, and 0 otherwise.
    const auto tagged = [&](std::int64_t message) {
        return count("SELECT COUNT(*) FROM message_tags WHERE tag_id = " + tag_id +
                     " AND message_id = " + std::to_string(message));
    };
    {
        // The folder has no keywords, so tagging changes only message_tags, with no queued action,
        // and the account is pushed anyway.
        SCOPED_TRACE("a folder without keywords: the tag is local, the account still pushed");
        const Mailbox a = fresh();
        const std::int64_t message = add_message(a.account, a.inbox.id, 4);
        ASSERT_TRUE(queue_keyword(engine, std::vector<std::int64_t>{message}, tag->id, true));
        EXPECT_EQ(tagged(message), 1);
        EXPECT_EQ(actions(), std::vector<std::string>{});
        EXPECT_EQ(pushed(1), std::vector<Event>{ev::changed(a.account)});
    }
    {
        SCOPED_TRACE("a folder with keywords: on, then off");
        const Mailbox a = fresh();
        // The INBOX is marked as holding keywords, so tag changes are queued for the server from
        // here on.
        ASSERT_TRUE(store::with_cache_set_folder_keywords(engine->store(), a.inbox.id, true));
        const std::int64_t message = add_message(a.account, a.inbox.id, 4);
        ASSERT_TRUE(queue_keyword(engine, std::vector<std::int64_t>{message}, tag->id, true));
        EXPECT_EQ(tagged(message), 1);
        ASSERT_TRUE(queue_keyword(engine, std::vector<std::int64_t>{message}, tag->id, false));
        EXPECT_EQ(tagged(message), 0);
        // The queued keyword is the tag's own keyword field, not its name "Projekt".
        const std::string keyword = tag->keyword;
        EXPECT_EQ(actions(),
                  (std::vector<std::string>{"keyword|{\"folder\":\"INBOX\",\"keyword\":\"" + keyword + "\",\"on\":true,\"uids\":[4]}",
                                            "keyword|{\"folder\":\"INBOX\",\"keyword\":\"" + keyword + "\",\"on\":false,\"uids\":[4]}"}));
        // Each of the two calls pushes the account once.
        EXPECT_EQ(pushed(2), (std::vector<Event>{ev::changed(a.account), ev::changed(a.account)}));
    }
    {
        SCOPED_TRACE("an unknown tag changes nothing");
        const Mailbox a = fresh();
        const std::int64_t message = add_message(a.account, a.inbox.id, 4);
        // An unknown tag id fails with not_found("record") and leaves message_tags unchanged.
        EXPECT_EQ(queue_keyword(engine, std::vector<std::int64_t>{message}, 999'999, true),
                  Done(std::unexpected(core::CoreError::not_found("record"))));
        EXPECT_EQ(count("SELECT COUNT(*) FROM message_tags WHERE message_id = " + std::to_string(message)), 0);
        EXPECT_EQ(events(), std::vector<Event>{});
    }
}

// Only \Seen, \Flagged and \Answered make the list, in that order whatever the order of the
// struct. Draft and deleted are left out, and no flags give "()".
TEST(SystemFlagList, OnlySeenFlaggedAndAnsweredInTheirOrder) {
    struct Case {
        core::MessageFlags flags;
        const char* list;
    };
    const Case cases[] = {
        {{}, "()"},
        {{.seen = true, .flagged = false, .answered = true, .draft = false, .deleted = false}, "(\\Seen \\Answered)"},
        {{.seen = true, .flagged = true, .answered = true, .draft = true, .deleted = true},
         "(\\Seen \\Flagged \\Answered)"},
        {{.seen = false, .flagged = true, .answered = false, .draft = false, .deleted = false}, "(\\Flagged)"},
        {{.seen = false, .flagged = false, .answered = false, .draft = true, .deleted = false}, "()"},
        {{.seen = false, .flagged = false, .answered = false, .draft = false, .deleted = true}, "()"},
    };
    for (const Case& c : cases) EXPECT_EQ(system_flag_list(c.flags), c.list);
}

}  // namespace
}  // namespace ombrelin::sync::test
