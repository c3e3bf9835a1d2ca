// Moving messages: within an account the move is queued; into another account each message is
// uploaded first (APPEND) and only then its deletion queued at the source.

#include "command_fixture.hpp"

#include <mail_store/compound_access.hpp>
#include <mail_store/sync_state.hpp>

#include <cstdio>
#include <mail_proto/proto_error.hpp>

namespace ombrelin::app::test {
namespace {

using core::FolderRole;
using namespace std::chrono_literals;

// Wraps the shared test message builder, so the bytes stored locally and the bytes expected in
// each APPEND come from one source.
std::string raw_message(const std::string& subject) { return sync::test::message_text(subject); }

// The target account speaks through a scripted server, so the exact APPEND can be read and the
// second upload refused.
TEST_F(CommandTest, AMoveToAnotherAccountUploadsEachMessageAndStopsAtTheFirstRefusal) {
    // anna's inbox gets three messages with UIDs 1 to 3; the second value of each pair is the flag
    // set stored with the message, and the expected APPEND lines below show which of those flags
    // reach the target.
    store::Account anna = add_account("anna", auth::Secret::password("pw"));
    const auto inbox = add_folder(anna, "INBOX", FolderRole::inbox).id;
    std::vector<std::int64_t> ids;
    const std::vector<std::pair<std::string, std::int64_t>> messages{{"Eins", 1 | 8}, {"Zwei", 0}, {"Drei", 2}};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ids.push_back(add_message(anna, inbox, static_cast<std::uint32_t>(i + 1), messages[i].second));
        const std::string raw = raw_message(messages[i].first);
        // The span only views the string's bytes; storing each body locally lets the cross-account
        // move upload it without fetching it from the source.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
        ASSERT_TRUE(store::store_fetched_body(engine->store(), ids.back(), bytes));
    }
    store::Account target = add_account("tom", auth::Secret::password("pw"));
    // A folder name with embedded quotes checks that the APPEND mailbox argument is quoted and
    // escaped.
    const auto folder = add_folder(target, "Ziel \"neu\"", FolderRole::other).id;
    // The scripted server answers login, capabilities, one successful APPEND and then a TRYCREATE
    // refusal, so the third message must never be sent.
    script(target, {sync::test::reply::logged_in, sync::test::reply::capabilities, "$ OK APPEND done\r\n",
                    "$ NO [TRYCREATE] Ziel fehlt\r\n"});
    // Draining the events here leaves only those caused by the move for the final check.
    events();

    // The expected refusal is mapped through the same proto-to-core conversion and formatting the
    // command uses, so the test compares the exact text.
    const proto::ProtoError refusal = proto::ProtoError::Imap{proto::ImapError::no("TRYCREATE", "Ziel fehlt")};
    EXPECT_EQ(call("move_to_folder", R"({"ids": )" + ids_json(ids) + R"(, "folder": )" + std::to_string(folder) + "}"),
              refused(core::fmt_core_error(proto::core_error_from_proto(refusal))));
    const std::string first = raw_message("Eins");
    const std::string second = raw_message("Zwei");
    // Exactly two APPENDs reach the server, each with a literal whose size in braces is the
    // message's byte length; the second one is refused and the loop stops.
    EXPECT_EQ(peer_commands(target, sync::SessionKind::Other),
              (ombrelin::testing::ImapPeer::Lines{
                  "LOGIN \"tom\" \"pw\"\r\n", "CAPABILITY\r\n",
                  "APPEND \"Ziel \\\"neu\\\"\" (\\Seen) {" + std::to_string(first.size()) + "}\r\n" + first + "\r\n",
                  "APPEND \"Ziel \\\"neu\\\"\" () {" + std::to_string(second.size()) + "}\r\n" + second + "\r\n"}));
    // Only the uploaded message, UID 1, gets a deletion queued at the source; the refused and the
    // untried message keep theirs.
    EXPECT_EQ(queued(), std::vector<std::string>{R"(delete {"folder":"INBOX","uids":[1]})"});
    // Locally the moved message is gone at once, and the other two stay in the inbox.
    EXPECT_EQ(message_ids(inbox), (std::vector<std::int64_t>{ids[1], ids[2]}));
    // After the refusal the session to the target is not kept in its slot.
    EXPECT_FALSE(slot_filled(target, sync::SessionKind::Other));
    EXPECT_EQ(events(), std::vector<Event>{});
}

class MovesOnDovecot : public CommandTest {
protected:
    void SetUp() override {
        start_dovecot();
        // Inside the synchronised window, and a day no upload happens on.
        const auto old = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - std::chrono::days(30);
        const std::chrono::year_month_day day(old);
        // Sixteen bytes hold a four-digit year, month and day as YYYY-MM-DD plus the terminating
        // NUL.
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
        old_day = text;
        // Three messages dated on the old day are seeded; only the first carries server flags, so
        // the flag checks below are about that one.
        dovecot->seed("alice", "INBOX",
                      std::vector<ombrelin::testing::SeedMessage>{{raw_message("Gelesen"), "DFRS", old},
                                                        {raw_message("Neu"), "", old},
                                                        {raw_message("Bleibt"), "", old}});
        alice = mail_account("alice", "secret", {{"Archive", FolderRole::archive}});
        bob = mail_account("bob", "bob's password", {{"Archive", FolderRole::archive}});
        alice_inbox = folder_id(alice, "INBOX");
        alice_archive = folder_id(alice, "Archive");
        bob_inbox = folder_id(bob, "INBOX");
        bob_archive = folder_id(bob, "Archive");
        ids = message_ids(alice_inbox);
        // Setup relies on exactly the three seeded messages having reached the local store for
        // alice's inbox.
        ASSERT_EQ(ids.size(), 3u);
        // Drains the events of setup so each test starts with an empty receiver.
        events();
    }

    // Builds the move_to_folder arguments from message ids and a target folder id.
    std::string move(const std::vector<std::int64_t>& moved, std::int64_t folder) {
        return R"({"ids": )" + ids_json(moved) + R"(, "folder": )" + std::to_string(folder) + "}";
    }
    std::int64_t stored_in(std::int64_t folder) {
        return count("SELECT COUNT(*) FROM messages WHERE folder_id = " + std::to_string(folder));
    }

    // Looks up a folder's local id by path and account; at(0) throws when no such row exists.
    std::int64_t folder_id(const store::Account& account, const std::string& path) {
        return std::stoll(rows("SELECT id FROM folders WHERE path = '" + path + "' AND account_id = '" +
                               core::to_string(account.id) + "'")
                              .at(0));
    }

    store::Account alice, bob;
    std::int64_t alice_inbox = 0, alice_archive = 0, bob_inbox = 0, bob_archive = 0;
    std::string old_day;
    std::vector<std::int64_t> ids;
};

// Seen, flagged and answered travel; draft, deleted and tags do not; the target server stamps its
// own arrival time; the source copy goes with the replay of the queued deletion.
TEST_F(MovesOnDovecot, AMessageArrivesInTheOtherAccountWithItsFlagsAndLeavesItsSource) {
    // create_tag answers a JSON object whose id field set_tag needs.
    const auto tag = nlohmann::json::parse(call("create_tag", R"({"name": "Wichtig"})").value());
    ASSERT_EQ(call("set_tag", R"({"ids": [)" + std::to_string(ids[0]) + R"(], "tag": )" + std::to_string(tag.at("id").get<std::int64_t>()) +
                                  R"(, "on": true})"),
              answered("null"));
    // Waiting until the tag shows up among the server flags of the first message proves the tag
    // was on the server before the move, so its absence at bob is meaningful.
    EXPECT_TRUE(sync::test::eventually([&] { return server_flags("alice", "INBOX").at(1).find("Wichtig") != std::string::npos; }));
    events();

    // ids[0] belongs to alice and the target is bob's Archive, so this is the upload path rather
    // than a queued move.
    ASSERT_EQ(call("move_to_folder", move({ids[0]}, bob_archive)), answered("null"));
    EXPECT_TRUE(sync::test::eventually([&] { return server_subjects("alice", "INBOX").size() == 2; }));
    EXPECT_EQ(server_subjects("alice", "INBOX"), (std::vector<std::string>{"Neu", "Bleibt"}));
    EXPECT_EQ(server_subjects("bob", "Archive"), std::vector<std::string>{"Gelesen"});
    // Only answered, flagged and seen arrive; the tag and the other seeded flags are left behind.
    EXPECT_EQ(server_flags("bob", "Archive").begin()->second, "\\Answered \\Flagged \\Seen");
    const auto received = dovecot->doveadm({"-f", "flow", "fetch", "-u", "bob", "date.received", "mailbox", "Archive", "all"});
    // The target's received date must not be the seeded old day, since the target server stamps
    // its own arrival time.
    EXPECT_EQ(received.find(old_day), std::string::npos) << received;
    // The local copy in bob's Archive appears only after the target folder is refreshed, hence the
    // wait.
    EXPECT_TRUE(sync::test::eventually([&] { return stored_in(bob_archive) == 1; }));
    EXPECT_EQ(message_ids(alice_inbox), (std::vector<std::int64_t>{ids[1], ids[2]}));
}

// Moves within the target's own account are queued; those from another account are uploaded.
// Since the latter's replay runs alone, the push of the target folder skips its replay: a
// queued action of the target account that always fails is tried once, not twice.
TEST_F(MovesOnDovecot, AMixedMoveQueuesTheOneAndUploadsTheOtherAndReplaysTheTargetOnce) {
    // A flag action on a folder that does not exist fails on every replay, so its attempts count
    // shows how often alice's queue was replayed.
    enqueue(alice, "flag", store::flag_action_payload("\\Seen", "Nirgends", true, 1));
    dovecot->seed("bob", "INBOX", {raw_message("Von Bob")});
    // Syncing bob's inbox makes the newly seeded message exist locally so it can be moved by id.
    ASSERT_TRUE(sync(bob, sync::FolderEntry{"INBOX", bob_inbox, FolderRole::inbox}));
    const auto from_bob = message_ids(bob_inbox).at(0);
    events();

    // ids[1] already lives in alice's account and is queued as a move, while from_bob comes from
    // another account and is uploaded.
    ASSERT_EQ(call("move_to_folder", move({ids[1], from_bob}, alice_archive)), answered("null"));
    EXPECT_TRUE(sync::test::eventually([&] { return stored_in(alice_archive) == 1; }));
    EXPECT_TRUE(sync::test::eventually([&] { return server_subjects("bob", "INBOX").empty(); }));
    EXPECT_EQ(server_subjects("alice", "Archive"), std::vector<std::string>{"Von Bob"});
    // The failing flag action was tried once only, and the within-account move is still queued
    // with no attempt.
    EXPECT_EQ(rows("SELECT kind || ' ' || attempts FROM pending_actions WHERE account_id = '" + core::to_string(alice.id) +
                   "' ORDER BY id"),
              (std::vector<std::string>{"flag 1", "move 0"}));
}

TEST_F(MovesOnDovecot, NothingToMoveStillRefreshesTheTarget) {
    // A message that exists only on the server shows whether the empty move still refreshes the
    // target.
    dovecot->seed("bob", "Archive", {raw_message("Schon da")});
    ASSERT_EQ(call("move_to_folder", move({}, bob_archive)), answered("null"));
    EXPECT_TRUE(sync::test::eventually([&] { return stored_in(bob_archive) == 1; }));

    // Moving a message into the folder it already sits in changes nothing locally and queues
    // nothing.
    ASSERT_EQ(call("move_to_folder", move({ids[2]}, alice_inbox)), answered("null"));
    EXPECT_EQ(message_ids(alice_inbox), ids);
    EXPECT_EQ(queued(), std::vector<std::string>{});
    // An unknown folder id is refused with the store's not-found text.
    EXPECT_EQ(call("move_to_folder", move({ids[2]}, 999999)), refused("not found: record"));
}

}  // namespace
}  // namespace ombrelin::app::test
