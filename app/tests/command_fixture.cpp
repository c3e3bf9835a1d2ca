/*
 * Test fixture for app commands, built on SyncTest. The constructor creates a fake home with a
 * Downloads folder and a FakeAppHandle over data, config and Downloads. It then registers the
 * handle and an AppState holding the fixture's engine with the app, much as setup_app does but
 * without a lock or spawned tasks. Tests send a command with a JSON payload through call. They
 * inspect the store's tables, the queued pending actions, and the flags and subjects that doveadm
 * reports for the test mail server. Whenever the base class replaces the engine, the overrides
 * copy the new one into the shared state so commands use it.
 */
#include "command_fixture.hpp"

#include <mail_core/message.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/messages.hpp>

#include <algorithm>
#include <sstream>

namespace ombrelin::app::test {

CommandTest::CommandTest() {
    std::filesystem::create_directories(home / "Downloads");
    handle = std::make_shared<testing::FakeAppHandle>(home / "data", home / "config", home / "Downloads");
    state->oauth_clients_path = home / "config" / "oauth-clients.toml";
    state->oauth_defaults_path = home / "no-defaults.toml";
    state->engine = engine;
    app.manage(state);
    app.set_handle(handle);
}

// As a derived destructor this runs before SyncTest's members are torn down, so the engine stops
// while they still exist.
CommandTest::~CommandTest() { stop_engine(); }

InvocationAnswer CommandTest::call(const std::string& command, const std::string& payload) {
    return call_command(app, command, payload);
}

// The base call can replace engine. Without the copy, the state registered with the app would keep
// the old engine.
void CommandTest::start_token_endpoint() {
    SyncTest::start_token_endpoint();
    state->engine = engine;
}

void CommandTest::make_engine() {
    SyncTest::make_engine();
    state->engine = engine;
}

// INBOX is always added first, followed by the caller's folders in order. Each folder is synced
// once, and a failed sync marks the test failed with the folder's path but does not stop the loop.
store::Account CommandTest::mail_account(const std::string& user, const std::string& password,
                                         const std::vector<std::pair<std::string, core::FolderRole>>& folders) {
    store::Account account = add_account(user, auth::Secret::password(password));
    std::vector<std::pair<std::string, core::FolderRole>> all{{"INBOX", core::FolderRole::inbox}};
    all.insert(all.end(), folders.begin(), folders.end());
    for (const auto& [path, role] : all) {
        const sync::FolderEntry folder = add_folder(account, path, role);
        EXPECT_TRUE(sync(account, folder)) << path;
    }
    return account;
}

std::int64_t CommandTest::stored_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                                         const std::string& raw, std::int64_t flags) {
    const core::HeaderSummary summary = core::parse_summary(raw);
    store::HeaderRecord record;
    record.account_id = account.id;
    record.folder_id = folder;
    record.uid = uid;
    record.message_id = summary.message_id;
    record.references = summary.references;
    record.subject = summary.subject;
    record.from = summary.from;
    record.to = summary.to;
    record.cc = summary.cc;
    // A message without a parsable Date gets a fixed timestamp, so the stored row does not depend
    // on the clock.
    record.date = summary.date.value_or(std::chrono::sys_seconds(std::chrono::seconds(1714558830)));
    record.flags = core::MessageFlags::from_bits(flags);
    // The headers are upserted through with_cache on the engine's store. The returned id is then
    // used to attach the raw bytes as the fetched body.
    auto id = store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_headers(c, record); });
    EXPECT_TRUE(id);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    EXPECT_TRUE(store::store_fetched_body(engine->store(), id.value_or(0), bytes));
    // If the upsert failed, EXPECT_TRUE has already marked the test failed, and both the body call
    // and the return fall back to id 0.
    return id.value_or(0);
}

std::vector<std::int64_t> CommandTest::message_ids(std::int64_t folder) {
    std::vector<std::int64_t> ids;
    // The ids come back ordered by uid, not by database id, so they follow the server's message
    // order.
    for (const std::string& row : rows("SELECT id FROM messages WHERE folder_id = " + std::to_string(folder) +
                                       " ORDER BY uid")) {
        ids.push_back(std::stoll(row));
    }
    return ids;
}

std::string CommandTest::ids_json(const std::vector<std::int64_t>& ids) { return nlohmann::json(ids).dump(); }

std::vector<std::string> CommandTest::queued() {
    // Each entry is the kind and the payload joined by one space, ordered by queue id.
    return rows("SELECT kind || ' ' || payload FROM pending_actions ORDER BY id");
}

std::map<std::uint32_t, std::string> CommandTest::server_flags(const std::string& user, const std::string& mailbox) {
    std::map<std::uint32_t, std::string> found;
    // The tab format gives a header line, then one line per message with uid, a tab and the flags.
    std::istringstream lines(dovecot->doveadm({"-f", "tab", "fetch", "-u", user, "uid flags", "mailbox", mailbox, "all"}));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        // Lines without a tab are skipped. If a uid appears twice, the later line's flags win.
        if (tab != std::string::npos) found[static_cast<std::uint32_t>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
    }
    return found;
}

std::vector<std::string> CommandTest::server_subjects(const std::string& user, const std::string& mailbox) {
    std::istringstream lines(dovecot->doveadm({"-f", "tab", "fetch", "-u", user, "hdr.subject", "mailbox", mailbox, "all"}));
    std::vector<std::string> subjects;
    std::string line;
    // Only the subject header is fetched, so each line after the header is taken whole as one
    // subject.
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) subjects.push_back(line);
    return subjects;
}

}  // namespace ombrelin::app::test
