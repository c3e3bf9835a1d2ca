// Killing the engine at random moments of an account pass loses nothing: a child process runs
// the pass over a store file with queued actions of every kind and an outbox, against Dovecot and
// aiosmtpd, and is killed with SIGKILL after a random delay. Afterwards the store file is sound,
// every action that left the queue was done on the server, every message that left the outbox or
// is marked delivered reached the SMTP server; a run to the end then empties both, every message
// has exactly one copy in Sent, and only a message that the server had received while its row was
// stored and not yet marked delivered at the kill may arrive twice.
//   OMBRELIN_CRASH_SEED=<n> repeats the delays of an earlier run.
#include "store_fixture.hpp"

#include <mail_core/uuid.hpp>
#include <mail_store/accounts.hpp>
#include <mail_store/folders.hpp>
#include <mail_store/sync_state.hpp>

#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/message_date.hpp>
#include <ombrelin_testing/process.hpp>
#include <ombrelin_testing/smtp_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace ombrelin::sync::test {
namespace {

using namespace std::chrono_literals;

constexpr int runs = 50;
constexpr int messages_per_run = 3;

std::string message(const std::string& subject, const std::string& message_id) {
    return "From: alice@example.org\r\nTo: bob@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + message_id +
           ">\r\nDate: " + testing::message_date(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + subject + "\r\n";
}

std::string message_id_of(const std::string& data) {
    const auto at = data.find("Message-ID: <");
    if (at == std::string::npos) return "";
    return data.substr(at + 13, data.find('>', at) - at - 13);
}

std::uint64_t seed() {
    if (const char* given = std::getenv("OMBRELIN_CRASH_SEED")) return std::stoull(given);
    return std::random_device{}();
}

class CrashTest : public ::testing::Test {
protected:
    // The run's two folders on the server and its store file with the account, its Sent folder,
    // the queued actions and the outbox rows.
    std::filesystem::path prepare(int run) {
        const std::string source = "Run" + std::to_string(run);
        dovecot.seed("alice", source,
                     {{message("flag", "f"), "", std::nullopt},
                      {message("unflag", "u"), "S", std::nullopt},
                      {message("tag", "t"), "", std::nullopt},
                      {message("move", "m"), "", std::nullopt},
                      {message("delete", "d"), "", std::nullopt}});
        dovecot.seed("alice", source + "-Target", {message("unread 1", "r1"), message("unread 2", "r2")});

        const auto file = dir / ("run" + std::to_string(run) + ".db");
        store::Connection store = store::test::open_or_fail(file);
        store::Account account;
        account.id = account_id;
        account.provider = core::Provider::custom;
        account.address = core::Address{std::nullopt, "alice@example.org"};
        account.username = "alice";
        account.auth = core::AuthKind::password;
        account.imap = core::ServerConfig{"localhost", dovecot.tls_port(), core::Security::tls};
        account.smtp = core::ServerConfig{"localhost", smtp.port(), core::Security::tls};
        EXPECT_TRUE(store::upsert_account(store, account));
        EXPECT_TRUE(store::upsert_folder(store, account.id, "Sent", "Sent", core::FolderRole::sent));
        const std::string target = source + "-Target";
        EXPECT_TRUE(store::enqueue_action(store, account.id, "flag", store::flag_action_payload("\\Flagged", source, true, 1)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "flag", store::flag_action_payload("\\Seen", source, false, 2)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "keyword", store::keyword_action_payload(source, "Projekt", true, 3)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "move", store::move_action_payload(source, target, 4)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "delete", store::delete_action_payload(source, 5)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "seen_all", store::seen_all_action_payload(target)));
        EXPECT_TRUE(store::enqueue_action(store, account.id, "undo", store::seen_all_action_payload(source)));
        for (int i = 0; i < messages_per_run; ++i) {
            const std::string text = message("sent " + std::to_string(i), id_of(run, i));
            const std::vector<std::string> to = {"bob@example.org"};
            EXPECT_TRUE(store::enqueue_outbox(store, account.id, "alice@example.org", to,
                                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        }
        return file;
    }

    static std::string id_of(int run, int message) {
        return "run-" + std::to_string(run) + "-" + std::to_string(message) + "@crash.test";
    }

    testing::ChildProcess start_child(const std::filesystem::path& file) {
        return testing::ChildProcess({OMBRELIN_CRASH_CHILD, file.string(), core::to_string(account_id), "secret",
                                      ca.certificate().string()},
                                     {.environment = {}, .output = dir / "child.log", .working_dir = {}});
    }

    // uid -> flags of the mailbox's messages.
    std::map<std::uint32_t, std::string> flags(const std::string& mailbox) { return dovecot.flags("alice", mailbox); }
    std::string subjects(const std::string& mailbox) {
        return dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.subject", "mailbox", mailbox, "all"});
    }

    // The kinds of the actions still queued, and the Message-IDs of the rows still in the outbox,
    // of which those marked delivered.
    struct Left {
        std::multiset<std::string> actions;
        std::set<std::string> outbox;
        std::set<std::string> delivered;
    };
    Left left(const std::filesystem::path& file) {
        store::Connection store = store::test::open_or_fail(file);
        EXPECT_EQ(store::test::query_text(store, "PRAGMA integrity_check"), "ok");
        Left found;
        for (const std::string& kind : store::test::query_rows(store, "SELECT kind FROM pending_actions")) {
            found.actions.insert(kind);
        }
        auto rows = store::outbox_entries(store, std::nullopt);
        EXPECT_TRUE(rows);
        for (const store::OutboxEntry& row : rows.value_or(std::vector<store::OutboxEntry>{})) {
            const std::string id = message_id_of(std::string(row.rfc822.begin(), row.rfc822.end()));
            found.outbox.insert(id);
            if (row.delivered) found.delivered.insert(id);
        }
        return found;
    }

    // Every action that left the queue is done on the server.
    void expect_done_unless_queued(int run, const std::multiset<std::string>& queued) {
        const std::string source = "Run" + std::to_string(run);
        const std::string target = source + "-Target";
        const auto is_queued = [&](const char* kind) { return queued.contains(kind); };
        const std::map<std::uint32_t, std::string> source_flags = flags(source);
        const auto flags_of = [&](std::uint32_t uid) {
            const auto found = source_flags.find(uid);
            return found == source_flags.end() ? std::string("<gone>") : found->second;
        };
        if (queued.count("flag") == 0) {
            EXPECT_NE(flags_of(1).find("\\Flagged"), std::string::npos) << flags_of(1);
            EXPECT_EQ(flags_of(2).find("\\Seen"), std::string::npos) << flags_of(2);
        } else if (queued.count("flag") == 1) {
            EXPECT_NE(flags_of(1).find("\\Flagged"), std::string::npos) << flags_of(1);
        }
        if (!is_queued("keyword")) {
            EXPECT_NE(flags_of(3).find("Projekt"), std::string::npos) << flags_of(3);
        }
        if (!is_queued("move")) {
            EXPECT_FALSE(source_flags.contains(4));
            EXPECT_NE(subjects(target).find("hdr.subject=move"), std::string::npos);
        }
        if (!is_queued("delete")) {
            EXPECT_FALSE(source_flags.contains(5));
        }
        if (!is_queued("seen_all")) {
            EXPECT_EQ(dovecot.doveadm({"search", "-u", "alice", "mailbox", target, "UNSEEN"}), "");
        }
    }

    // The next run starts without this run's folders and sent copies.
    void clean_up(int run) {
        dovecot.doveadm({"mailbox", "delete", "-u", "alice", "Run" + std::to_string(run),
                         "Run" + std::to_string(run) + "-Target"});
        dovecot.doveadm({"expunge", "-u", "alice", "mailbox", "Sent", "all"});
    }

    // How many copies of each Message-ID the Sent folder holds.
    std::map<std::string, int> sent_copies() {
        std::map<std::string, int> counted;
        for (const std::string& field : dovecot.header_field("alice", "Sent", "message-id")) {
            const auto open = field.find('<');
            if (open != std::string::npos) ++counted[field.substr(open + 1, field.find('>', open) - open - 1)];
        }
        return counted;
    }

    // How often the SMTP server received each Message-ID.
    std::map<std::string, int> deliveries() {
        std::map<std::string, int> counted;
        for (const testing::ReceivedMail& mail : smtp.received()) ++counted[message_id_of(mail.data)];
        return counted;
    }

    testing::TempDir dir{"ombrelin-crash"};
    testing::TestCa ca{dir.path()};
    testing::Dovecot dovecot{ca, {.users = {{"alice", "secret", ""}}, .advertise_move = true,
                                  .advertise_condstore = true, .rawlog = false, .extra_config = ""}};
    testing::SmtpServer smtp{ca, testing::SmtpMode::tls};
    const core::AccountId account_id = core::new_id();
};

TEST_F(CrashTest, AKillAtAnyMomentLosesNothing) {
    const std::uint64_t chosen = seed();
    std::cout << "crash test seed: " << chosen << " (OMBRELIN_CRASH_SEED repeats it)" << std::endl;
    std::mt19937_64 random(chosen);

    // One run to its end tells how long the pass takes here and now, and when its first and last
    // messages reached the server. Half the kills fall before the last one (queue and outbox), a
    // quarter while the messages go out and their copies are filed, the others anywhere in the pass.
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    };
    testing::ChildProcess whole = start_child(prepare(runs));
    while (whole.running() && deliveries().empty()) std::this_thread::sleep_for(2ms);
    const std::chrono::milliseconds first_sent = elapsed();
    while (whole.running() && deliveries().size() < messages_per_run) std::this_thread::sleep_for(2ms);
    const std::chrono::milliseconds sent = elapsed();
    ASSERT_EQ(whole.wait_for(120s), 0) << testing::read_file(dir / "child.log");
    const std::chrono::milliseconds pass = elapsed();
    clean_up(runs);
    std::uniform_int_distribution<std::int64_t> early(0, sent.count() * 6 / 5);
    std::uniform_int_distribution<std::int64_t> sending(first_sent.count() * 4 / 5, sent.count() * 6 / 5);
    std::uniform_int_distribution<std::int64_t> anywhere(0, pass.count() * 6 / 5);

    int doubles = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::filesystem::path file = prepare(run);
        const auto wait = std::chrono::milliseconds(run % 4 == 3   ? anywhere(random)
                                                    : run % 4 == 1 ? sending(random)
                                                                   : early(random));
        {
            testing::ChildProcess child = start_child(file);
            std::this_thread::sleep_for(wait);
            child.signal(SIGKILL);
            ASSERT_TRUE(child.wait_for(60s));
        }
        const Left killed = left(file);
        expect_done_unless_queued(run, killed.actions);
        std::set<std::string> received_while_stored;
        const std::map<std::string, int> at_kill = deliveries();
        for (int i = 0; i < messages_per_run; ++i) {
            const std::string id = id_of(run, i);
            if (!killed.outbox.contains(id)) {
                EXPECT_TRUE(at_kill.contains(id)) << id << " left the outbox unsent";
            }
            if (killed.delivered.contains(id)) {
                EXPECT_TRUE(at_kill.contains(id)) << id << " marked delivered unsent";
            } else if (killed.outbox.contains(id) && at_kill.contains(id)) {
                received_while_stored.insert(id);
            }
        }
        EXPECT_LE(received_while_stored.size(), 1u);

        testing::ChildProcess rest = start_child(file);
        ASSERT_EQ(rest.wait_for(120s), 0) << "killed after " << wait.count() << " ms: " << testing::read_file(dir / "child.log");
        const Left finished = left(file);
        EXPECT_EQ(finished.actions, std::multiset<std::string>{});
        EXPECT_EQ(finished.outbox, std::set<std::string>{});
        expect_done_unless_queued(run, {});
        const std::map<std::string, int> delivered = deliveries();
        const std::map<std::string, int> copies = sent_copies();
        for (int i = 0; i < messages_per_run; ++i) {
            const std::string id = id_of(run, i);
            const int times = delivered.contains(id) ? delivered.at(id) : 0;
            if (times == 2 && received_while_stored.contains(id)) {
                ++doubles;
            } else {
                EXPECT_EQ(times, 1) << id << " after a kill at " << wait.count() << " ms";
            }
            EXPECT_EQ(copies.contains(id) ? copies.at(id) : 0, 1) << id << " in Sent after a kill at " << wait.count() << " ms";
        }
        clean_up(run);
    }
    std::cout << "crash test: " << runs << " kills within " << anywhere.max() << " ms (the last message sent after "
              << sent.count() << " ms), " << doubles
              << " message(s) delivered twice (received before the kill, row not yet marked)" << std::endl;
}

}  // namespace
}  // namespace ombrelin::sync::test
