#pragma once
// The mail and account commands as the front end reaches them: every call goes through the
// dispatcher with the JSON payload the page sends, into the program's own handlers, over the real
// engine (a store file, the in-memory secret backend, Dovecot, aiosmtpd and the fake token
// endpoint where a test starts them) with a window-less application handle.

#include "fake_app_handle.hpp"
#include "sync_fixture.hpp"

#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ombrelin::app::test {

using sync::test::Done;
using sync::test::Event;
namespace ev = sync::test::ev;

// The answer of a command that succeeded with this JSON, or failed with this text.
inline InvocationAnswer answered(std::string json) { return json; }
inline InvocationAnswer refused(std::string text) { return std::unexpected(std::move(text)); }

// A JSON string literal of the text.
inline std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

class CommandTest : public sync::test::SyncTest {
public:
    CommandTest();
    ~CommandTest() override;

    // The command with its JSON payload, through the dispatcher; waits for the answer.
    InvocationAnswer call(const std::string& command, const std::string& payload = "{}");

    // As the base, and the application state follows the new engine.
    void start_token_endpoint();
    void make_engine();

    // An account of the Dovecot user with its password (alice: "secret"), its INBOX and the other
    // folders given, each with its role, synchronised once so that the store holds the server's
    // messages.
    store::Account mail_account(const std::string& user, const std::string& password,
                                const std::vector<std::pair<std::string, core::FolderRole>>& folders = {});
    // A message as a sync pass leaves it after fetching its body: the header row of the raw
    // message (with its search entry) and the body, attachment rows and raw source.
    std::int64_t stored_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                                const std::string& raw, std::int64_t flags = 0);

    // The message ids of a folder in UID order.
    std::vector<std::int64_t> message_ids(std::int64_t folder);
    std::string ids_json(const std::vector<std::int64_t>& ids);

    // The pending actions as "kind payload", in queue order.
    std::vector<std::string> queued();

    // What the Dovecot user's mailbox holds now: UID to flags, and the subjects in UID order.
    std::map<std::uint32_t, std::string> server_flags(const std::string& user, const std::string& mailbox);
    std::vector<std::string> server_subjects(const std::string& user, const std::string& mailbox);

    ombrelin::testing::TempDir home{"ombrelin-commands"};
    std::shared_ptr<testing::FakeAppHandle> handle;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    App app{app_command_handlers(), runtime.executor()};
};

}  // namespace ombrelin::app::test

// Answers print as their JSON or their text in test failures.
namespace testing::internal {
template <>
class UniversalPrinter<ombrelin::app::InvocationAnswer> {
public:
    static void Print(const ombrelin::app::InvocationAnswer& answer, std::ostream* out) {
        *out << (answer ? "answered " + *answer : "refused " + answer.error());
    }
};
}  // namespace testing::internal
