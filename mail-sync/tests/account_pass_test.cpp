// The account pass: on Dovecot with special-use, plain, nested and non-selectable folders, and
// against scripted servers for exact LIST replies and failures; store failures come from
// triggers in the test's store file.
#include "sync_fixture.hpp"

#include <mail_sync/account_pass.hpp>
#include <mail_sync/outbox.hpp>
#include <mail_sync/queueing.hpp>

#include <ombrelin_testing/imap_peer.hpp>

#include <algorithm>

namespace ombrelin::sync::test {
namespace {

using Lines = testing::ImapPeer::Lines;
using reply::capabilities;
using reply::empty_folder;
using reply::logged_in;
// Shortcut for the fixture's LIST reply builder, fed with each case's folder lines.
const auto list_reply = reply::list;

// The mailboxes of the SELECT commands, in order.
std::vector<std::string> selected(const std::vector<std::string>& commands) {
    std::vector<std::string> mailboxes;
    for (const std::string& command : commands) {
        if (!command.starts_with("SELECT \"")) continue;
        // The name starts at offset 8, just past SELECT and the opening quote, and runs to the
        // next quote; for example, SELECT "Sent" gives Sent.
        mailboxes.push_back(command.substr(8, command.find('"', 8) - 8));
    }
    return mailboxes;
}

class AccountPass : public SyncTest {
protected:
    // What the scripted server received, once the account's Sync session is closed.
    const Lines& peer_commands(const store::Account& account) { return SyncTest::peer_commands(account, SessionKind::Sync); }
    // The account's folder paths sorted by path, for comparison with sorted expectations.
    std::vector<std::string> folder_paths(const store::Account& account) {
        return rows("SELECT path FROM folders WHERE account_id = '" + core::to_string(account.id) + "' ORDER BY path");
    }
    // A stored folder with one message, which a pass has to prune.
    void add_old_folder(const store::Account& account) { add_message(account, add_folder(account, "Old").id, 1); }
    // Counts messages across all of the account's folders, so 0 after a pass shows that the Old
    // folder's message was pruned with it.
    std::int64_t stored_messages(const store::Account& account) {
        return count("SELECT COUNT(*) FROM messages WHERE account_id = '" + core::to_string(account.id) + "'");
    }
};

TEST_F(AccountPass, OnDovecotFoldersGoInRoleOrderNonMailFoldersOfMicrosoftAreLeftOutAndGoneOnesArePruned) {
    start_dovecot();
    dovecot->seed("alice", "INBOX", messages_aged("in", 2));
    dovecot->seed("alice", "Zeta", messages_aged("z", 1));
    for (const char* folder : {"Projects/2024", "Kalender", "Kalender/Geburtstage"}) {
        dovecot->doveadm({"mailbox", "create", "-u", "alice", folder});
    }
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    const auto folder_id = [&](const store::Account& account, const std::string& path) {
        return count("SELECT id FROM folders WHERE path = '" + path + "' AND account_id = '" +
                     core::to_string(account.id) + "'");
    };

    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    const std::vector<std::string> selects = selected(rawlog_commands(dovecot->client_commands("alice")));
    // Eleven SELECTs: seven special-use folders plus Kalender, Kalender/Geburtstage, Projects/2024
    // and Zeta; the parent Projects, never created on its own, is not selected.
    ASSERT_EQ(selects.size(), 11u) << ::testing::PrintToString(selects);
    // The seven role folders come first in a fixed role order. The other four are compared sorted,
    // since only their set is asserted here.
    EXPECT_EQ(std::vector<std::string>(selects.begin(), selects.begin() + 7),
              (std::vector<std::string>{"INBOX", "Drafts", "Sent", "Archive", "All", "Junk", "Trash"}));
    std::vector<std::string> others(selects.begin() + 7, selects.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"Kalender", "Kalender/Geburtstage", "Projects/2024", "Zeta"}));
    EXPECT_EQ(folder_paths(alice), (std::vector<std::string>{"All", "Archive", "Drafts", "INBOX", "Junk", "Kalender",
                                                             "Kalender/Geburtstage", "Projects/2024", "Sent", "Trash",
                                                             "Zeta"}))
        << "the parent Projects cannot be selected";
    const std::int64_t inbox = folder_id(alice, "INBOX");
    const std::int64_t zeta = folder_id(alice, "Zeta");
    // Only INBOX and Zeta hold messages, and each raises two changed events; the empty folders
    // raise none.
    EXPECT_EQ(events(), (std::vector<Event>{ev::started(alice), ev::folders(alice), ev::changed(alice, inbox),
                                            ev::changed(alice, inbox), ev::changed(alice, zeta),
                                            ev::changed(alice, zeta), ev::finished(alice)}));

    // The same mailbox as a Microsoft account: its calendar folders are neither stored nor selected.
    const std::size_t calendar_selects = count_lines(dovecot->client_commands("alice"), "SELECT \"Kalender");
    const store::Account outlook = add_account("alice", auth::Secret::password("secret"), core::Provider::microsoft);
    ASSERT_TRUE(run(sync_account(engine, outlook.id)));
    EXPECT_EQ(folder_paths(outlook), (std::vector<std::string>{"All", "Archive", "Drafts", "INBOX", "Junk",
                                                               "Projects/2024", "Sent", "Trash", "Zeta"}));
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), "SELECT \"Kalender"), calendar_selects);
    // Drains the Microsoft pass's events so that the next check sees only the third pass.
    events();

    // Zeta goes on the server: the next pass prunes it with its message, over the same session.
    dovecot->doveadm({"mailbox", "delete", "-u", "alice", "Zeta"});
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    // The pruned folder raises no changed event of its own.
    EXPECT_EQ(events(), (std::vector<Event>{ev::started(alice), ev::folders(alice), ev::finished(alice)}));
    EXPECT_EQ(folder_paths(alice), (std::vector<std::string>{"All", "Archive", "Drafts", "INBOX", "Junk", "Kalender",
                                                             "Kalender/Geburtstage", "Projects/2024", "Sent", "Trash"}));
    // Zeta's single message went with it; the two INBOX messages remain.
    EXPECT_EQ(stored_messages(alice), 2);
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), " CAPABILITY"), 2u) << "one login per account";
}

// A server that marks no folder: the folders' names give the roles, and trash, archive and the
// Sent copy work there as on any other server.
TEST_F(AccountPass, WithoutSpecialUseFoldersGetTheirRolesByName) {
    start_dovecot(true, true, false);
    start_smtp();
    dovecot->seed("alice", "INBOX", messages_aged("in", 2));
    dovecot->doveadm({"mailbox", "create", "-u", "alice", "Projekte/Sent"});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    std::string answers;  // what the server sent, recorded beside the commands
    // Reads the server's side of the raw log (.out files) to show that no special-use attribute or
    // capability was ever sent.
    for (const auto& entry : std::filesystem::directory_iterator(dovecot->dir() / "rawlog" / "alice")) {
        if (entry.path().extension() == ".out") answers += testing::read_file(entry.path());
    }
    for (const char* attribute : {"\\Sent", "\\Trash", "\\Archive", "\\Drafts", "\\Junk", "SPECIAL-USE"}) {
        EXPECT_EQ(answers.find(attribute), std::string::npos) << attribute;
    }
    EXPECT_NE(answers.find("* LIST (\\HasNoChildren) \"/\" Sent\r\n"), std::string::npos) << answers;
    // Roles come from the names here: Sent, Trash, Archive, Drafts and Junk get theirs, while the
    // nested Projekte/Sent and All stay other.
    EXPECT_EQ(rows("SELECT path, role FROM folders WHERE account_id = '" + core::to_string(alice.id) + "' ORDER BY path"),
              (std::vector<std::string>{"All|other", "Archive|archive", "Drafts|drafts", "INBOX|inbox", "Junk|junk",
                                        "Projekte/Sent|other", "Sent|sent", "Trash|trash"}));

    const std::vector<std::string> inbox = rows("SELECT m.id FROM messages m JOIN folders f ON f.id = m.folder_id "
                                                "WHERE f.path = 'INBOX' ORDER BY m.uid");
    ASSERT_EQ(inbox.size(), 2u);
    // Moves by role have to find Trash and Archive through the roles given by name; these moves
    // and the outbox row are carried out by the next pass.
    ASSERT_TRUE(queue_move_to_role(engine, std::vector<std::int64_t>{std::stoll(inbox[0])}, core::FolderRole::trash));
    ASSERT_TRUE(queue_move_to_role(engine, std::vector<std::int64_t>{std::stoll(inbox[1])}, core::FolderRole::archive));
    add_outbox(alice, {"bob@example.org"}, message_text("gesendet"));
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    EXPECT_EQ(dovecot->header_field("alice", "Trash", "subject"), std::vector<std::string>{"in 0"});
    EXPECT_EQ(dovecot->header_field("alice", "Archive", "subject"), std::vector<std::string>{"in 1"});
    EXPECT_EQ(dovecot->header_field("alice", "INBOX", "subject"), std::vector<std::string>{});
    // The sent copy lands in the folder that got the sent role by name, not in Projekte/Sent.
    EXPECT_EQ(dovecot->header_field("alice", "Sent", "subject"), std::vector<std::string>{"gesendet"});
    // The outbox row is removed once the message is sent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);
    events();
}

TEST_F(AccountPass, ListRepliesDecideWhichFoldersAreStoredAndTheirOrder) {
    struct Case {
        const char* what;
        core::Provider provider;
        std::vector<std::string> list;
        std::vector<std::string> selects;  // also the folders stored, in this order
    };
    // One LIST shared by two cases: Microsoft drops the calendar and sync-issue folders with
    // everything below them, Gmail keeps them all, and both keep Kalender-Archiv and
    // Projekte/Notizen.
    const std::vector<std::string> skip_fixture = {
        R"(() "/" "INBOX")",          R"(() "/" "Kalender")",    R"(() "/" "Kalender/Geburtstage")",
        R"(() "/" "Sync Issues")",    R"(() "/" "Sync Issues/Conflicts")", R"(() "/" "Projekte/Notizen")",
        R"(() "/" "Kalender-Archiv")"};
    // In the first case, INBOX, Starred (\Flagged), Sent, Archive and Spam (\Junk) go by role,
    // then Projects and Zeta in LIST order; two \Sent folders keep their LIST order.
    const Case cases[] = {
        {"roles first, ties in LIST order", core::Provider::custom,
         {R"((\Archive) "/" "Archive")", R"(() "/" "Projects")", R"(() "/" "INBOX")", R"((\Sent) "/" "Sent")",
          R"(() "/" "Zeta")", R"((\Flagged) "/" "Starred")", R"((\Junk) "/" "Spam")"},
         {"INBOX", "Starred", "Sent", "Archive", "Spam", "Projects", "Zeta"}},
        {"two sent folders", core::Provider::custom,
         {R"((\Sent) "/" "Sent B")", R"(() "/" "INBOX")", R"((\Sent) "/" "Sent A")"}, {"INBOX", "Sent B", "Sent A"}},
        {"microsoft leaves out calendars and sync issues with what lies below them", core::Provider::microsoft,
         skip_fixture, {"INBOX", "Projekte/Notizen", "Kalender-Archiv"}},
        {"gmail keeps them all", core::Provider::gmail, skip_fixture,
         {"INBOX", "Kalender", "Kalender/Geburtstage", "Sync Issues", "Sync Issues/Conflicts", "Projekte/Notizen",
          "Kalender-Archiv"}},
        {"names are compared lower-cased but not trimmed", core::Provider::microsoft,
         {R"(() "/" "KALENDER")", R"(() "/" "Kalender ")"}, {"Kalender "}},
        {"a skipped parent that cannot be selected still takes its children", core::Provider::microsoft,
         {R"((\Noselect) "/" "Kalender")", R"(() "/" "Kalender/Geburtstage")", R"(() "/" "INBOX")"}, {"INBOX"}},
        {"nothing selectable prunes every folder", core::Provider::custom,
         {R"((\Noselect) "/" "Public")", R"((\NonExistent) "/" "Gone")"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store::Account account = add_account("alice", auth::Secret::password("secret"), c.provider);
        // Each account starts with a stored Old folder holding one message and missing from every
        // LIST, so each case also checks the prune.
        add_old_folder(account);
        // Replies in order: login, capabilities, the LIST, then one empty folder per expected
        // SELECT.
        Lines replies = {logged_in, capabilities, list_reply(c.list)};
        replies.insert(replies.end(), c.selects.size(), empty_folder);
        script(account, replies);

        ASSERT_TRUE(run(sync_account(engine, account.id)));
        EXPECT_EQ(selected(peer_commands(account)), c.selects);
        std::vector<std::string> stored = c.selects;
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(folder_paths(account), stored);
        // Zero messages: Old was pruned with its message, and every selected folder is empty.
        EXPECT_EQ(stored_messages(account), 0);
        // No changed events, since every selected folder is empty.
        EXPECT_EQ(events(), (std::vector<Event>{ev::started(account), ev::folders(account), ev::finished(account)}));
    }
}

TEST(SkippedFolders, TopLevelNonMailNamesAfterFullLowerCasing) {
    struct Case {
        std::string path;
        std::string name;
        bool skipped;
    };
    const Case cases[] = {
        {"Tasks", "Tasks", true},
        {"Notes", "Notes", true},
        {"Journal", "Journal", true},
        {"Notizen", "Notizen", true},
        {"Kalender", "Kalender", true},
        {"Calendar", "Calendar", true},
        {"Kontakte", "Kontakte", true},
        {"Contacts", "Contacts", true},
        {"Aufgaben", "Aufgaben", true},
        {"RSS-Feeds", "RSS-Feeds", true},
        {"RSS Feeds", "RSS Feeds", true},
        {"Sync Issues", "Sync Issues", true},
        {"RSS-Abonnements", "RSS-Abonnements", true},
        {"RSS Subscriptions", "RSS Subscriptions", true},
        {"Conversation History", "Conversation History", true},
        {"Verlauf der Unterhaltung", "Verlauf der Unterhaltung", true},
        {"Synchronisierungsprobleme", "Synchronisierungsprobleme", true},
        {"KALENDER", "KALENDER", true},
        // The Kelvin sign lower-cases to "k" only in full Unicode.
        {"&ISo-alender", "\u212Aalender", true},
        {"Kalender ", "Kalender ", false},
        {" Kalender", " Kalender", false},
        {"Kalender-Archiv", "Kalender-Archiv", false},
        {"Projekte/Notizen", "Notizen", false},
        {"INBOX", "Posteingang", false},
    };
    // Skipping looks at the listing's name after full Unicode lower-casing, and only at the top
    // level: Notizen under Projekte and INBOX named Posteingang are kept, and a leading or
    // trailing space keeps a name too.
    for (const Case& c : cases) {
        EXPECT_EQ(is_skipped_folder(core::FolderListing{c.path, c.name, true, core::FolderRole::other}), c.skipped)
            << c.path;
    }

    // Kalender is not selectable yet is still reported. skipped_folder_paths returns skipped paths
    // in listing order, and only for Microsoft accounts.
    const std::vector<core::FolderListing> listings = {{"Kalender", "Kalender", false, core::FolderRole::other},
                                                       {"INBOX", "Posteingang", true, core::FolderRole::inbox},
                                                       {"Aufgaben", "Aufgaben", true, core::FolderRole::other}};
    // A default account; only its provider changes between rounds.
    store::Account account;
    for (const core::Provider provider : {core::Provider::microsoft, core::Provider::gmail, core::Provider::custom}) {
        account.provider = provider;
        const std::vector<std::string> expected =
            provider == core::Provider::microsoft ? std::vector<std::string>{"Kalender", "Aufgaben"}
                                                  : std::vector<std::string>{};
        EXPECT_EQ(skipped_folder_paths(account, listings), expected);
    }
}

// Every failure of the pass: what the run returns, the events, the log lines, and what the store
// and the Sync slot hold afterwards.
TEST_F(AccountPass, Failures) {
    start_dovecot();
    core::LogCapture logs;
    struct Case {
        const char* what;
        std::function<store::Account()> arrange;
        bool started;          // the account was read: the run has events
        std::string error;     // the run's error text and the message of sync_failed; empty: success
        bool auth;
        bool folders_changed;  // sent before the outcome
        std::vector<std::string> log;  // "@" stands for the account id
        std::function<void(const store::Account&)> check;
    };
    // Set by a case's arrange and read by its check: the number of LIST commands on Dovecot before
    // the run.
    std::size_t lists_before = 0;
    const auto lists = [&] { return count_lines(dovecot->client_commands("alice"), " LIST "); };
    const auto five_folders =
        list_reply({R"(() "/" "F1")", R"(() "/" "F2")", R"(() "/" "F3")", R"(() "/" "F4")", R"(() "/" "F5")"});
    // Failures before the folder list (account, queue, outbox, login), failures while listing or
    // storing folders, and failures inside folder syncs, where the pass goes on after a store
    // failure but stops at a network failure.
    const Case cases[] = {
        {"the account is gone",
         [&] {
             // A fresh id that was never stored: the run fails before reading any account, so
             // there are no events.
             store::Account gone;
             gone.id = core::new_id();
             return gone;
         },
         false, "not found: account @", false, false, {}, nullptr},
        {"a queued action fails",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             // A queued flag action for a folder the server lacks; queued actions run before LIST,
             // so the pass ends at the SELECT of that folder.
             enqueue(account, "flag", store::flag_action_payload("\\Flagged", "Gone", true, 1));
             script(account, {logged_in, capabilities, "$ NO [NONEXISTENT] no such folder\r\n"});
             return account;
         },
         true, "network: IMAP: no response: code: NONEXISTENT, info: \"no such folder\"", false, false, {},
         [&](const store::Account&) {
             EXPECT_EQ(scripted->commands().back(), "SELECT \"Gone\"\r\n") << "no LIST, no Sync session";
         }},
        {"an outbox row fails",
         [&] {
             store::Account alice = add_account("alice", auth::Secret::password("secret"));
             // An outbox row without recipients cannot be built; its attempts go to 1 and the pass
             // stops before LIST.
             add_outbox(alice, {}, message_text("no recipients"));
             lists_before = lists();
             return alice;
         },
         true, "network: message could not be built: missing destination address, invalid envelope", false, false,
         {},
         [&](const store::Account& account) {
             EXPECT_EQ(lists(), lists_before) << "no LIST";
             EXPECT_EQ(rows("SELECT attempts FROM outbox WHERE account_id = '" + core::to_string(account.id) + "'"),
                       std::vector<std::string>{"1"});
         }},
        {"the login is refused", [&] { return add_account("alice", auth::Secret::password("wrong")); }, true,
         "authentication failed: no response: code: AUTHENTICATIONFAILED, info: \"Authentication failed.\"", true,
         false, {}, nullptr},
        {"LIST fails",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             // After a failed LIST, Old stays: nothing is pruned without a folder list.
             add_old_folder(account);
             script(account, {logged_in, capabilities, "$ NO [SERVERBUG] list failed\r\n"});
             return account;
         },
         true, "network: IMAP: no response: code: SERVERBUG, info: \"list failed\"", false, false, {},
         [&](const store::Account& account) { EXPECT_EQ(folder_paths(account), std::vector<std::string>{"Old"}); }},
        {"the third folder cannot be stored",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             add_old_folder(account);
             // Only the insert of C is refused. A and B stay stored, nothing is selected and Old
             // is not pruned, so folders are stored before any SELECT, and pruning comes after
             // storing.
             exec("CREATE TRIGGER refuse_c BEFORE INSERT ON folders WHEN NEW.path = 'C' BEGIN "
                  "SELECT RAISE(ABORT, 'folder refused'); END");
             script(account, {logged_in, capabilities,
                              list_reply({R"(() "/" "A")", R"(() "/" "B")", R"(() "/" "C")", R"(() "/" "D")"})});
             return account;
         },
         true, "storage: folder refused", false, false, {},
         [&](const store::Account& account) {
             exec("DROP TRIGGER refuse_c");
             EXPECT_EQ(folder_paths(account), (std::vector<std::string>{"A", "B", "Old"})) << "nothing pruned";
             EXPECT_EQ(selected(peer_commands(account)), std::vector<std::string>{});
         }},
        {"the prune fails",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             add_old_folder(account);
             // Every delete on folders is refused, so A is stored but Old stays.
             exec("CREATE TRIGGER refuse_prune BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'prune refused'); END");
             script(account, {logged_in, capabilities, list_reply({R"(() "/" "A")"})});
             return account;
         },
         true, "storage: prune refused", false, false, {},
         [&](const store::Account& account) {
             exec("DROP TRIGGER refuse_prune");
             EXPECT_EQ(folder_paths(account), (std::vector<std::string>{"A", "Old"}));
         }},
        {"a store failure in the second of five folders",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             // Only F2's uidnext update fails. The pass logs it, goes on through F5 and returns
             // that failure with the folder named in the error.
             exec("CREATE TRIGGER refuse_f2 BEFORE UPDATE OF uidnext ON folders WHEN NEW.path = 'F2' BEGIN "
                  "SELECT RAISE(ABORT, 'state refused'); END");
             Lines replies = {logged_in, capabilities, five_folders};
             replies.insert(replies.end(), 5, empty_folder);
             script(account, replies);
             return account;
         },
         true, "storage: \u201EF2\u201C: state refused", false, true,
         {"warn folder sync failed: storage: state refused account=@ folder=F2"},
         [&](const store::Account& account) {
             exec("DROP TRIGGER refuse_f2");
             EXPECT_EQ(selected(peer_commands(account)), (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5"}))
                 << "the later folders are still synchronised";
         }},
        {"a store failure in the second folder, then a network failure in the fourth",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             exec("CREATE TRIGGER refuse_f2 BEFORE UPDATE OF uidnext ON folders WHEN NEW.path = 'F2' BEGIN "
                  "SELECT RAISE(ABORT, 'state refused'); END");
             // F2's store failure and F4's network failure are both logged. The network failure
             // stops the pass before F5, and the error returned is still F2's.
             script(account, {logged_in, capabilities, five_folders, empty_folder, empty_folder, empty_folder,
                              "$ NO [NONEXISTENT] gone\r\n"});
             return account;
         },
         true, "storage: \u201EF2\u201C: state refused", false, true,
         {"warn folder sync failed: storage: state refused account=@ folder=F2",
          "warn folder sync failed: network: IMAP: no response: code: NONEXISTENT, info: \"gone\" account=@ folder=F4"},
         [&](const store::Account&) {
             exec("DROP TRIGGER refuse_f2");
             EXPECT_EQ(selected(scripted->commands()), (std::vector<std::string>{"F1", "F2", "F3", "F4"}));
         }},
        {"a network failure in the third of five folders",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             // A network failure in F3 means F4 and F5 are never selected.
             script(account, {logged_in, capabilities, five_folders, empty_folder, empty_folder,
                              "$ NO [NONEXISTENT] gone\r\n"});
             return account;
         },
         true, "network: \u201EF3\u201C: IMAP: no response: code: NONEXISTENT, info: \"gone\"", false, true,
         {"warn folder sync failed: network: IMAP: no response: code: NONEXISTENT, info: \"gone\" account=@ folder=F3"},
         [&](const store::Account& account) {
             EXPECT_EQ(selected(scripted->commands()), (std::vector<std::string>{"F1", "F2", "F3"}));
             // The slot was emptied: the next run logs in anew.
             store::Account again = account;
             script(again, {logged_in, capabilities, list_reply({})});
             EXPECT_TRUE(run(sync_account(engine, again.id)));
             EXPECT_EQ(peer_commands(again).front(), "LOGIN \"alice\" \"secret\"\r\n");
         }},
        {"a network failure in a folder whose name the server writes in modified UTF-7",
         [&] {
             store::Account account = add_account("alice", auth::Secret::password("secret"));
             // The error text shows the decoded folder name, while the log line keeps the path as
             // the server wrote it.
             script(account, {logged_in, capabilities, list_reply({R"(() "/" "Entw&APw-rfe")"}),
                              "$ NO [NONEXISTENT] gone\r\n"});
             return account;
         },
         true, "network: \u201EEntw\u00FCrfe\u201C: IMAP: no response: code: NONEXISTENT, info: \"gone\"", false, true,
         {"warn folder sync failed: network: IMAP: no response: code: NONEXISTENT, info: \"gone\" account=@ "
          "folder=Entw&APw-rfe"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const store::Account account = c.arrange();
        const std::string id = core::to_string(account.id);
        // Replaces the first @ with the account id, and only in texts that mention an account.
        const auto with_id = [&](std::string text) {
            if (const auto at = text.find('@'); at != std::string::npos && text.find("account") != std::string::npos) {
                text.replace(at, 1, id);
            }
            return text;
        };
        // The capture keeps lines from earlier cases, so only lines after this count are compared.
        const std::size_t logged = log_lines(logs).size();

        const Done result = run(sync_account(engine, account.id));
        EXPECT_EQ(result ? "" : core::fmt_core_error(result.error()), with_id(c.error));
        std::vector<Event> expected;
        // Expected events: started; then folders, when the list was stored before the failure;
        // then finished, or failed with the error text and whether it is an authentication
        // failure.
        if (c.started) {
            expected.push_back(ev::started(account));
            if (c.folders_changed) expected.push_back(ev::folders(account));
            expected.push_back(c.error.empty() ? ev::finished(account) : ev::failed(account, c.error, c.auth));
        }
        EXPECT_EQ(events(), expected);
        std::vector<std::string> log;
        for (const std::string& line : c.log) log.push_back(with_id(line));
        const std::vector<std::string> all = log_lines(logs);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end()), log);
        if (c.started && !result) {
            EXPECT_FALSE(slot_filled(account, SessionKind::Sync)) << "the Sync slot is emptied";
        }
        if (c.check) c.check(account);
        // Drains events raised by a check's own run, so the next case starts from none.
        events();
    }
}

// A store that cannot grow (its page limit reached, as on a full disk) fails the folder that
// brings new mail; the pass reports the failure although the other folders were synchronised,
// and once there is room again the next pass stores the rest.
TEST_F(AccountPass, AFullDiskFailsThePassAndTheNextPassStoresWhatWasLeft) {
    start_dovecot();
    dovecot->seed("alice", "INBOX", messages_aged("in", 2));
    dovecot->seed("alice", "Zeta", messages_aged("z", 2));
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    const std::string zeta_flags =
        "SELECT m.flags FROM messages m JOIN folders f ON f.id = m.folder_id WHERE f.path = 'Zeta' ORDER BY m.uid";
    ASSERT_EQ(rows(zeta_flags), (std::vector<std::string>{"0", "0"}));
    events();

    // 1000 more INBOX messages need room the store will not have, while Zeta only needs its flags
    // updated.
    dovecot->seed("alice", "INBOX", messages_aged("more", 1000, std::chrono::hours(2)));
    dovecot->doveadm({"flags", "add", "-u", "alice", "\\Flagged", "mailbox", "Zeta", "all"});
    // Caps the store at its current page count, so anything that needs a new page fails.
    exec("PRAGMA max_page_count = " + std::to_string(count("PRAGMA page_count")));
    const Done full = run(sync_account(engine, alice.id));
    ASSERT_FALSE(full);
    EXPECT_EQ(core::fmt_core_error(full.error()), "storage: \u201EINBOX\u201C: database or disk is full");
    const std::vector<Event> reported = events();
    ASSERT_FALSE(reported.empty());
    // The error names INBOX, the folder that failed, and no finished event is sent.
    EXPECT_EQ(reported.back(), ev::failed(alice, "storage: \u201EINBOX\u201C: database or disk is full"));
    EXPECT_EQ(std::ranges::count(reported, ev::finished(alice)), 0);
    // Zeta's flags went from 0 to 2 despite the full store, so a store failure in one folder does
    // not stop the next.
    EXPECT_EQ(rows(zeta_flags), (std::vector<std::string>{"2", "2"})) << "the folder after the full one was synced";
    // Fewer than 1004 = 2 + 2 + 1000, so not all the new INBOX mail fit.
    EXPECT_LT(count("SELECT COUNT(*) FROM messages"), 1004);

    // Lifts the cap so that the next pass has room.
    exec("PRAGMA max_page_count = 1073741823");
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    EXPECT_EQ(events().back(), ev::finished(alice));
    // All 1004 messages: the second pass stored what the first could not.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1004);
}

}  // namespace
}  // namespace ombrelin::sync::test
