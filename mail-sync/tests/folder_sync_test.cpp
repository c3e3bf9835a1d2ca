// Folder synchronisation against seeded Dovecot folders, checked in the store, in the rawlog of
// the commands the engine sent, and on the server.
#include "sync_fixture.hpp"

namespace ombrelin::sync::test {
namespace {

using namespace std::chrono_literals;
using Event = core::SyncEvent;

// Builds the MessagesChanged event a pass should emit for this account and folder, for comparison
// with what events() returns.
Event changed(const store::Account& account, const FolderEntry& folder) {
    return core::sync_event::MessagesChanged{account.id, folder.id};
}

std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }

// Each test gets its own Dovecot, started in SetUp; condstore decides whether that server offers
// CONDSTORE, and the derived fixture clears it in its constructor.
class FolderSync : public SyncTest {
protected:
    // gtest constructs the fixture before it calls SetUp, so a subclass constructor that changes
    // condstore is seen here.
    void SetUp() override { start_dovecot(condstore); }

    // The engine's UTC clock set to `utc`; the monotonic one runs on.
    void set_utc(Clock::Utc utc) {
        // The clock is made only on the first call: it is put into the options and the engine is
        // rebuilt so later syncs use it; later calls only move its UTC time, so call this before
        // the syncs that must see the set time.
        if (!clock) {
            clock = std::make_shared<ManualClock>(std::chrono::steady_clock::now(), utc);
            options.clock = clock;
            make_engine();
        }
        clock->set_utc(utc);
    }

    // Counts only the stored rows of this folder, by its id.
    std::int64_t stored(const FolderEntry& folder) {
        return count("SELECT COUNT(*) FROM messages WHERE folder_id = " + std::to_string(folder.id));
    }
    // Alice's rawlog grows over the whole test, so tests compare counts taken before and after a
    // pass.
    std::string commands() { return dovecot->client_commands("alice"); }
    std::string server_flags(const std::string& mailbox, std::uint32_t uid) {
        return dovecot->doveadm({"-f", "flow", "fetch", "-u", "alice", "flags", "mailbox", mailbox, "uid",
                                 std::to_string(uid)});
    }

    // Read by SetUp; a derived fixture may change it only in its constructor.
    bool condstore = true;
    // Null until set_utc first runs.
    std::shared_ptr<ManualClock> clock;
};

class FolderSyncWithoutCondstore : public FolderSync {
protected:
    FolderSyncWithoutCondstore() { condstore = false; }
};

// With 4500 messages and at most 2000 stored per pass, newest first, pass one stores UIDs 2501 to
// 4500, pass two 501 to 2500 and pass three 1 to 500.
TEST_F(FolderSync, AFullFolderIsFetchedNewestFirstTwoThousandAPassUntilCompleteThenTakesTheShortcut) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "Big", messages_aged("big", 4500));
    const FolderEntry big = add_folder(alice, "Big");
    const std::string state_query =
        "SELECT uidnext, highest_modseq IS NOT NULL FROM folders WHERE id = " + std::to_string(big.id);

    ASSERT_TRUE(sync(alice, big));
    EXPECT_EQ(stored(big), 2000);
    EXPECT_EQ(count("SELECT MIN(uid) FROM messages"), 2501);
    EXPECT_EQ(count_lines(commands(), "BODY.PEEK[HEADER]"), 10u);
    EXPECT_EQ(count_lines(commands(), "UID SEARCH"), 2u);
    // UIDNEXT is 4501 after seeding 4500 messages; the second column is 0 because highest_modseq
    // is still NULL.
    EXPECT_EQ(rows(state_query), std::vector<std::string>{"4501|0"}) << "a cut pass keeps no HIGHESTMODSEQ";

    // The server does not change, yet each pass takes the next batch until the window is complete.
    ASSERT_TRUE(sync(alice, big));
    EXPECT_EQ(stored(big), 4000);
    EXPECT_EQ(rows(state_query), std::vector<std::string>{"4501|0"});
    ASSERT_TRUE(sync(alice, big));
    EXPECT_EQ(stored(big), 4500);
    EXPECT_EQ(count("SELECT MIN(uid) FROM messages"), 1);
    // Only the pass that completes the window stores HIGHESTMODSEQ.
    EXPECT_EQ(rows(state_query), std::vector<std::string>{"4501|1"});
    // Header fetch lines grow 10 + 10 + 3 over the three passes, and UID SEARCH grows two per
    // pass, six in all.
    EXPECT_EQ(count_lines(commands(), "BODY.PEEK[HEADER]"), 23u);
    EXPECT_EQ(count_lines(commands(), "UID SEARCH"), 6u);

    // Complete and unchanged: no search and no header or flag fetch, only the next bodies.
    const std::vector<std::string> before = rawlog_commands(commands());
    ASSERT_TRUE(sync(alice, big));
    EXPECT_EQ(stored(big), 4500);
    const std::vector<std::string> after = rawlog_commands(commands());
    ASSERT_GE(after.size(), before.size());
    for (auto command = after.begin() + static_cast<std::ptrdiff_t>(before.size()); command != after.end(); ++command) {
        EXPECT_EQ(command->find("SEARCH"), std::string::npos) << *command;
        // Any FETCH in this pass may only be the body prefetch; a header or flag fetch would mean
        // the shortcut was not taken.
        if (command->find("FETCH") != std::string::npos) {
            EXPECT_NE(command->find("BODY.PEEK[]"), std::string::npos) << "only body prefetch: " << *command;
        }
    }

    // New mail moves UIDNEXT: the next pass takes it.
    dovecot->seed("alice", "Big", messages_aged("late", 1, 1h));
    // One more message gives 4501 stored rows, and UIDNEXT moves to 4502.
    ASSERT_TRUE(sync(alice, big));
    EXPECT_EQ(stored(big), 4501);
    EXPECT_EQ(rows(state_query), std::vector<std::string>{"4502|1"});
}

// Without CONDSTORE there is no shortcut: 5000 messages fill at 2000, 4000 and 5000, and the
// fourth pass still searches but stores nothing new.
TEST_F(FolderSyncWithoutCondstore, EveryPassSearchesAndTakesTheNextTwoThousand) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "Big", messages_aged("big", 5000));
    const FolderEntry big = add_folder(alice, "Big");
    for (std::int64_t expected : {2000, 4000, 5000, 5000}) {
        ASSERT_TRUE(sync(alice, big));
        EXPECT_EQ(stored(big), expected);
    }
    // Header lines are 10 + 10 + 5 for the 2000, 2000 and 1000 new messages, with none on the
    // fourth pass; UID SEARCH is two per pass over four passes.
    EXPECT_EQ(count_lines(commands(), "BODY.PEEK[HEADER]"), 25u);
    EXPECT_EQ(count_lines(commands(), "UID SEARCH"), 8u);
    EXPECT_EQ(count_lines(commands(), "(CONDSTORE)"), 0u);
    // The first column only checks that UIDVALIDITY was stored; highest_modseq stays NULL when
    // there is no CONDSTORE.
    EXPECT_EQ(rows("SELECT uidvalidity IS NOT NULL, uidnext, highest_modseq FROM folders WHERE id = " +
                   std::to_string(big.id)),
              std::vector<std::string>{"1|5001|NULL"});
}

// The flag refresh runs on every pass of a server without CONDSTORE; the folder is announced only
// when the pass changed what the store holds.
TEST_F(FolderSyncWithoutCondstore, TheFlagRefreshAnnouncesTheFolderOnlyWhenSomethingStoredChanged) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", messages_aged("m", 3));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(sync(alice, inbox));
    ASSERT_EQ(stored(inbox), 3);
    // Drains the events of the first sync, so each case below sees only the events of its own
    // pass.
    events();

    // Turns doveadm arguments into a deferred change; args is copied into the inner closure so the
    // closure outlives this call.
    const auto doveadm = [&](std::vector<std::string> args) { return [this, args] { dovecot->doveadm(args); }; };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool announced;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"a flag set on the server", doveadm({"flags", "add", "-u", "alice", "\\Flagged", "mailbox", "INBOX", "uid", "1"}),
         true},
        {"the same flags again", [] {}, false},
        {"a keyword set on the server", doveadm({"flags", "add", "-u", "alice", "Projekt", "mailbox", "INBOX", "uid", "2"}),
         true},
        {"a message removed on the server", doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "3"}), true},
        {"quiet again", [] {}, false},
    };
    // The cases run in order on the same folder, so each starts from what the case before left;
    // "the same flags again" must not announce the flag that is already stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Counted before the pass, so the check below sees exactly one new flag fetch.
        const std::size_t flag_fetches = count_lines(commands(), "(UID FLAGS)");
        ASSERT_TRUE(sync(alice, inbox));
        EXPECT_EQ(count_lines(commands(), "(UID FLAGS)"), flag_fetches + 1) << "every pass refreshes the flags";
        EXPECT_EQ(events(), c.announced ? std::vector<Event>{changed(alice, inbox)} : std::vector<Event>{});
    }
    // In the end state, uid 3 is gone after the expunge case, uid 1 keeps the flag from the second
    // case, and uid 2 carries Projekt as a tag.
    EXPECT_EQ(rows("SELECT m.uid, m.flags, (SELECT group_concat(t.name) FROM message_tags mt JOIN tags t "
                   "ON t.id = mt.tag_id WHERE mt.message_id = m.id) FROM messages m ORDER BY uid"),
              (std::vector<std::string>{"1|2|NULL", "2|0|Projekt"}));
}

TEST_F(FolderSync, ANewUidValidityEmptiesTheFolderAndFetchesItAgainInTheSameCall) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", messages_aged("m", 3));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(sync(alice, inbox));
    ASSERT_EQ(stored(inbox), 3);
    // A mark that only the rows stored before the reset carry.
    exec("UPDATE messages SET snippet = 'stored before'");

    // Gives the server's INBOX a new UIDVALIDITY of 777; the rows fetched again below come back
    // with UIDs 1 to 3.
    dovecot->doveadm({"mailbox", "update", "-u", "alice", "--uid-validity", "777", "INBOX"});
    // The stored UIDNEXT and HIGHESTMODSEQ equal the server's: only UIDVALIDITY tells.
    const std::string status = dovecot->doveadm({"-f", "flow", "mailbox", "status", "-u", "alice",
                                                 "uidnext highestmodseq", "INBOX"});
    // Reads the number after "name=" in doveadm's flow output; stoll stops at the first non-digit,
    // so the field that follows does not disturb it.
    const auto field = [&](const std::string& name) {
        const auto at = status.find(name + "=");
        return std::stoll(status.substr(at + name.size() + 1));
    };
    // Writes the server's own UIDNEXT and HIGHESTMODSEQ into the store, so neither of them can be
    // the cause of the reset.
    exec("UPDATE folders SET uidnext = " + std::to_string(field("uidnext")) +
         ", highest_modseq = " + std::to_string(field("highestmodseq")) + " WHERE id = " + std::to_string(inbox.id));
    ASSERT_TRUE(sync(alice, inbox));
    // Every row reads 0 for the mark, so one sync call deleted all three rows and fetched them
    // again.
    EXPECT_EQ(rows("SELECT uid, snippet = 'stored before' FROM messages ORDER BY uid"),
              (std::vector<std::string>{"1|0", "2|0", "3|0"}));
    EXPECT_EQ(rows("SELECT uidvalidity FROM folders WHERE id = " + std::to_string(inbox.id)),
              std::vector<std::string>{"777"});
}

TEST_F(FolderSync, AnEmptyServerFolderSendsNoSearchAndEmptiesTheStoredOne) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", messages_aged("m", 2));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(sync(alice, inbox));
    ASSERT_EQ(stored(inbox), 2);
    events();

    // Removes both messages on the server.
    dovecot->doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "all"});
    const std::size_t searches = count_lines(commands(), "UID SEARCH");
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(stored(inbox), 0);
    // An empty folder is handled without searching: the UID SEARCH count is the same as before the
    // pass.
    EXPECT_EQ(count_lines(commands(), "UID SEARCH"), searches);
    EXPECT_EQ(events(), std::vector<Event>{}) << "deletions alone announce nothing";
    // UIDNEXT stays 3 after two seeded messages, since expunging does not lower it.
    EXPECT_EQ(rows("SELECT uidnext FROM folders WHERE id = " + std::to_string(inbox.id)), std::vector<std::string>{"3"});
}

TEST_F(FolderSync, FlagsAndKeywordsFollowTheServerInsideTheWindowOnly) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    // Floored to whole seconds so that date_text gives the same text as the stored date.
    const auto received = std::chrono::floor<std::chrono::seconds>(now() - 100 * 24h);
    const auto recent = std::chrono::floor<std::chrono::seconds>(now() - 24h);
    // The recent message has no Date header: it is dated by its internal date.
    dovecot->seed("alice", "INBOX",
                  {{message_text("old", received), "", received}, {message_text("recent"), "", recent}});
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    // Twenty days ago both lay inside the window.
    set_utc(now() - 20 * 24h);
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows("SELECT subject, date, flags FROM messages ORDER BY uid"),
              (std::vector<std::string>{"old|" + date_text(received) + "|0",
                                        "recent|" + date_text(recent) + "|0"}));
    events();

    set_utc(now());
    // Both messages get \Flagged and the Projekt keyword on the server, yet only the one inside
    // the window changes in the store.
    dovecot->doveadm({"flags", "add", "-u", "alice", "\\Flagged Projekt", "mailbox", "INBOX", "all"});
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(rows("SELECT m.subject, m.flags, (SELECT group_concat(t.name) FROM message_tags mt JOIN tags t "
                   "ON t.id = mt.tag_id WHERE mt.message_id = m.id) FROM messages m ORDER BY uid"),
              (std::vector<std::string>{"old|0|NULL", "recent|2|Projekt"}));
    // A change inside the window announces the folder once.
    EXPECT_EQ(events(), std::vector<Event>{changed(alice, inbox)});

    // The only message of the window goes: a deletion alone announces nothing.
    dovecot->doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "uid", "2"});
    ASSERT_TRUE(sync(alice, inbox));
    // The old row outside the window stays: it is neither refreshed nor removed.
    EXPECT_EQ(rows("SELECT subject FROM messages"), std::vector<std::string>{"old"});
    EXPECT_EQ(events(), std::vector<Event>{});
}

TEST_F(FolderSync, APassNeverMarksMailSeenAndAnnouncesEachStepOnce) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", messages_aged("m", 52));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    ASSERT_TRUE(sync(alice, inbox));
    // The first pass announces twice, once for the 52 headers and once for the prefetched bodies,
    // of which 40 are stored.
    EXPECT_EQ(events(), (std::vector<Event>{changed(alice, inbox), changed(alice, inbox)}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE body_state = 1"), 40);
    const std::int64_t oldest = count("SELECT id FROM messages WHERE uid = 1");
    // An on-demand body fetch announces nothing.
    ASSERT_TRUE(run(fetch_body(engine, oldest)));
    EXPECT_EQ(events(), std::vector<Event>{});

    dovecot->seed("alice", "INBOX", messages_aged("new", 1, 1h));
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(events(), (std::vector<Event>{changed(alice, inbox), changed(alice, inbox)}))
        << "new headers and the bodies; the flag refresh changed nothing";
    // After this pass every one of the 53 messages has its body stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE body_state = 1"), 53);

    // doveadm search prints nothing, so no message on the server carries \Seen.
    EXPECT_EQ(dovecot->doveadm({"search", "-u", "alice", "mailbox", "INBOX", "SEEN"}), "");
    const std::string sent = commands();
    EXPECT_EQ(count_lines(sent, " STORE "), 0u);
    // "BODY[" is not part of "BODY.PEEK[", so it could only match a fetch without PEEK, which
    // would set \Seen on the server.
    EXPECT_EQ(count_lines(sent, "BODY["), 0u);
    // 53 fetches for 53 messages: each body, the on-demand one included, was read once and always
    // with PEEK.
    EXPECT_EQ(count_lines(sent, "BODY.PEEK[]"), 53u);
}

}  // namespace
}  // namespace ombrelin::sync::test
