// Message bodies: the prefetch at the end of each pass and the on-demand fetch, against Dovecot.
#include "sync_fixture.hpp"

#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>

namespace ombrelin::sync::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Event = core::SyncEvent;

// Builds the MessagesChanged event for one folder of one account, keyed by both ids, so that
// expected vectors can be compared with events() as they stand.
Event changed(const store::Account& account, const FolderEntry& folder) {
    return core::sync_event::MessagesChanged{account.id, folder.id};
}

// Selects the folder on the given session before prefetching. A failed SELECT is turned into a
// core error by core_error_from_proto and returned, and prefetch_bodies is then not called.
asio::awaitable<Done> select_and_prefetch(std::shared_ptr<SyncEngine> engine, core::AccountId account,
                                          proto::ImapSession& session, FolderEntry folder) {
    auto selected = co_await proto::select_mailbox(session, folder.path);
    if (!selected) co_return std::unexpected(proto::core_error_from_proto(std::move(selected.error())));
    co_return co_await prefetch_bodies(engine, session, account, std::move(folder));
}

// The prefetch alone over the account's Other session, with the folder selected anew.
asio::awaitable<Done> prefetch_over_other(std::shared_ptr<SyncEngine> engine, store::Account account,
                                          FolderEntry folder) {
    // Takes the account's Other slot. An error from getting it is returned unchanged, and run()
    // then drives the select and prefetch on the session that the slot holds.
    auto held = co_await session_for(engine, account, SessionKind::Other);
    if (!held) co_return std::unexpected(std::move(held.error()));
    co_return co_await held->run(select_and_prefetch(engine, account.id, held->session(), std::move(folder)));
}

class Bodies : public SyncTest {
protected:
    void SetUp() override { start_dovecot(); }

    // Counts the folder's messages whose body_state is 1. The expunge test reads 1 as a stored
    // body and 0 as none: its rows go from none to "1|0", "2|1".
    std::int64_t bodies(const FolderEntry& folder) {
        return count("SELECT COUNT(*) FROM messages WHERE body_state = 1 AND folder_id = " + std::to_string(folder.id));
    }
    // Reuses count() to read a single value: the store id of the message with this uid in the
    // folder, not a number of rows.
    std::int64_t message_at(const FolderEntry& folder, std::uint32_t uid) {
        return count("SELECT id FROM messages WHERE folder_id = " + std::to_string(folder.id) +
                     " AND uid = " + std::to_string(uid));
    }
};

// Worked numbers: 100 inbox messages give 40 bodies per pass, so 40, 80 and then 100. The fourth
// pass finds nothing left to fetch. The 15-message Listen folder, which is not the inbox, gets
// only 10 on its first pass.
TEST_F(Bodies, EachPassFetchesTheNewestFortyOfTheInboxAndTenElsewhere) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", messages_aged("m", 100));
    dovecot->seed("alice", "Listen", messages_aged("l", 15));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    const FolderEntry lists = add_folder(alice, "Listen");

    ASSERT_TRUE(sync(alice, inbox));
    // The first pass reports the inbox changed twice. Each later pass that still stores bodies
    // reports it once.
    EXPECT_EQ(events(), (std::vector<Event>{changed(alice, inbox), changed(alice, inbox)}));
    EXPECT_EQ(bodies(inbox), 40);
    // With 40 bodies and a smallest stored uid of 61, exactly uids 61 to 100 were fetched: the 40
    // highest of the 100.
    EXPECT_EQ(count("SELECT MIN(uid) FROM messages WHERE body_state = 1"), 61) << "the newest by date first";
    for (std::int64_t expected : {80, 100}) {
        ASSERT_TRUE(sync(alice, inbox));
        EXPECT_EQ(bodies(inbox), expected);
        EXPECT_EQ(events(), std::vector<Event>{changed(alice, inbox)});
    }
    // Every body is stored, so this pass emits no event at all.
    ASSERT_TRUE(sync(alice, inbox));
    EXPECT_EQ(events(), std::vector<Event>{});

    ASSERT_TRUE(sync(alice, lists));
    EXPECT_EQ(bodies(lists), 10);
}

TEST_F(Bodies, AMessageGoneFromTheServerIsSkippedByThePrefetchAndNotFoundOnDemand) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "Listen", messages_aged("l", 12));
    const FolderEntry lists = add_folder(alice, "Listen");
    ASSERT_TRUE(sync(alice, lists));
    // Of 12 messages, the first pass stored the newest 10, uids 3 to 12, which leaves uids 1 and 2
    // without bodies.
    ASSERT_EQ(bodies(lists), 10);
    events();

    // Removes uid 1 from the server only. The local row stays, so the on-demand fetch asks for a
    // message that no longer exists.
    dovecot->doveadm({"expunge", "-u", "alice", "mailbox", "Listen", "uid", "1"});
    const Done missing = run(fetch_body(engine, message_at(lists, 1)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(core::fmt_core_error(missing.error()), "not found: Nachricht nicht mehr auf dem Server");
    EXPECT_TRUE(slot_filled(alice, SessionKind::Other)) << "a message that is gone is no failure of the session";

    // The prefetch skips the vanished uid 1, whose state stays 0. It still stores uid 2 and
    // reports the folder once.
    ASSERT_TRUE(run(prefetch_over_other(engine, alice, lists)));
    EXPECT_EQ(rows("SELECT uid, body_state FROM messages WHERE uid <= 2 ORDER BY uid"),
              (std::vector<std::string>{"1|0", "2|1"}));
    EXPECT_EQ(events(), std::vector<Event>{changed(alice, lists)});
}

// The single message's body was stored by the sync pass. The test holds the Other slot, and
// fetch_body and load_raw_message must still both succeed while it is held, without touching the
// server.
TEST_F(Bodies, AStoredBodyNeedsNeitherTheServerNorTheSlot) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", {message_text("one")});
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(sync(alice, inbox));
    const std::int64_t one = message_at(inbox, 1);

    std::optional<HeldSlot> held = hold(alice, SessionKind::Other);
    ASSERT_TRUE(held);
    EXPECT_TRUE(run(fetch_body(engine, one)));
    const auto raw = run(load_raw_message(engine, one));
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->begin(), raw->end()), message_text("one"));
    // Releases the slot explicitly before the fixture tears down.
    held.reset();
}

TEST_F(Bodies, TheOtherFailuresAndTheirTexts) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    dovecot->seed("alice", "INBOX", {message_text("fine")});
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);
    ASSERT_TRUE(sync(alice, inbox));

    // A body stored without its raw source.
    const std::int64_t fine = message_at(inbox, 1);
    // Leaves the body rows in place but clears their raw source. load_raw_message on that message
    // then has a record but nothing to return.
    exec("UPDATE message_bodies SET raw = NULL");

    // Turns an expected-style result into its error, or nullopt on success, so cases with
    // different result types share one table.
    const auto failure = [](const auto& result) -> std::optional<core::CoreError> {
        if (result) return std::nullopt;
        return result.error();
    };
    struct Case {
        const char* what;
        std::function<std::optional<core::CoreError>()> call;
        std::string error;
    };
    const Case cases[] = {
        {"load_raw_message without a raw source",
         [&] { return failure(run(load_raw_message(engine, fine))); }, "not found: Quelltext"},
        {"fetch_body of an unknown id", [&] { return failure(run(fetch_body(engine, 999'999))); }, "not found: record"},
        {"load_raw_message of an unknown id",
         [&] { return failure(run(load_raw_message(engine, 999'999))); }, "not found: record"},
    };
    // Each case's what text goes into the failure message, so a failing row names its call.
    for (const Case& c : cases) {
        const std::optional<core::CoreError> error = c.call();
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(core::fmt_core_error(*error), c.error) << c.what;
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
