// Helpers the end-to-end tests run beside the app:
//   shell_test_tool fake-desktop DIR             makes a recording desktop in DIR, prints its environment
//   shell_test_tool opened DIR                   prints the URLs it recorded, one JSON object a line
//   shell_test_tool seed-account STORE EMAIL PORT   writes one password account (IMAP 127.0.0.1:PORT)
//                                                into the store file, creating it and its private
//                                                folder; prints the account id
//   shell_test_tool seed-store STORE ACCOUNTS FOLDERS MESSAGES PORT
//                                                writes ACCOUNTS such accounts (user1@example.org,
//                                                …), each with an inbox and FOLDERS - 1 further
//                                                folders, and MESSAGES headers in each inbox; prints
//                                                the account ids, one a line
#include "mail_core/uuid.hpp"
#include "mail_store/accounts.hpp"
#include "mail_store/folders.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/migrate.hpp"

#include <ombrelin_testing/fake_desktop.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <expected>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ombrelin;

// Succeeds only when std::from_chars reports no error. The type of `number` sets the range, so
// "70000" for a std::uint16_t port fails as out of range and prints the same "not a number" line.
// Callers turn false into exit code 2.
bool read_number(std::string_view text, auto& number) {
    if (std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc{}) return true;
    std::cerr << "not a number: " << text << '\n';
    return false;
}

// Makes the store file's parent folder through store::create_data_folder before opening, so
// seeding can point at a folder that does not exist yet. If making the folder fails, its error is
// returned and no store is opened.
std::expected<store::Connection, store::StoreError> open_seeded_store(const std::string& store_file) {
    if (auto folder = store::create_data_folder(std::filesystem::path(store_file).parent_path()); !folder) {
        return std::unexpected(folder.error());
    }
    return store::open_store(store_file);
}

// One password account whose servers are 127.0.0.1:port.
std::expected<core::AccountId, store::StoreError> write_account(store::Connection& connection, const std::string& email,
                                                                std::uint16_t port, std::int32_t sort_order) {
    // Each call takes a new id from core::new_id and returns it once the upsert succeeds. IMAP and
    // SMTP share the one port, and both are marked TLS.
    store::Account account;
    account.id = core::new_id();
    account.address = core::Address{"Test", email};
    account.username = email;
    account.imap = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
    account.smtp = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
    account.sort_order = sort_order;
    if (auto written = store::upsert_account(connection, account); !written) return std::unexpected(written.error());
    return account.id;
}

// Store failures exit with 1, while usage and number errors exit with 2, so a test can tell them
// apart.
int fail(const store::StoreError& error) {
    std::cerr << store::display_text(error) << '\n';
    return 1;
}

int seed_account(const std::string& store_file, const std::string& email, std::string_view port_text) {
    std::uint16_t port = 0;
    // A bad port returns before the store is opened or created.
    if (!read_number(port_text, port)) return 2;
    auto connection = open_seeded_store(store_file);
    if (!connection) return fail(connection.error());
    const auto id = write_account(*connection, email, port, 0);
    if (!id) return fail(id.error());
    std::cout << core::to_string(*id) << '\n';
    return 0;
}

// Folders and inbox headers of one account; message n of the inbox is n minutes old.
std::expected<void, store::StoreError> write_mail(store::Connection& connection, const core::AccountId& account,
                                                  int folders, int messages) {
    // The inbox is written first because every header below needs its folder id.
    auto inbox = store::upsert_folder(connection, account, "INBOX", "INBOX", core::FolderRole::inbox);
    if (!inbox) return std::unexpected(inbox.error());
    // Starts at 1 so the inbox counts as one of FOLDERS: 3 gives INBOX, Folder 1 and Folder 2,
    // while 1, 0 or a negative count gives the inbox alone.
    for (int i = 1; i < folders; ++i) {
        const std::string name = "Folder " + std::to_string(i);
        if (auto folder = store::upsert_folder(connection, account, name, name, core::FolderRole::other); !folder) {
            return std::unexpected(folder.error());
        }
    }
    // Truncated to whole seconds, so message n is dated exactly n minutes before this instant.
    // With MESSAGES 3, the UIDs are 1 to 3 and the dates are now minus 1, 2 and 3 minutes.
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    for (int n = 1; n <= messages; ++n) {
        store::HeaderRecord record;
        record.account_id = account;
        record.folder_id = *inbox;
        record.uid = static_cast<std::uint32_t>(n);
        record.subject = "Message " + std::to_string(n);
        record.from = core::Address{"Sender " + std::to_string(n), "sender" + std::to_string(n) + "@example.org"};
        record.date = now - std::chrono::minutes(n);
        record.snippet = "Seeded message";
        record.size = 2048;
        if (auto stored = store::upsert_headers(connection, record); !stored) return std::unexpected(stored.error());
    }
    return {};
}

// main only passes six-element argument lists here, so args[1] to args[5] exist. All four numbers
// are read before the store is opened.
int seed_store(const std::vector<std::string>& args) {
    int accounts = 0, folders = 0, messages = 0;
    std::uint16_t port = 0;
    if (!read_number(args[2], accounts) || !read_number(args[3], folders) || !read_number(args[4], messages) ||
        !read_number(args[5], port)) {
        return 2;
    }
    auto connection = open_seeded_store(args[1]);
    if (!connection) return fail(connection.error());
    // The sort order follows the account number from 1, which keeps creation order. Each id is
    // printed only after its folders and headers are written, so after a failure the ids already
    // printed are the accounts that were fully written. ACCOUNTS 0 opens the store and writes
    // nothing.
    for (int a = 1; a <= accounts; ++a) {
        const auto id = write_account(*connection, "user" + std::to_string(a) + "@example.org", port, a);
        if (!id) return fail(id.error());
        if (auto written = write_mail(*connection, *id, folders, messages); !written) return fail(written.error());
        std::cout << core::to_string(*id) << '\n';
    }
    return 0;
}

// Reads the fake desktop in DIR with Setup::reuse, unlike the default construction used by
// fake-desktop. Writes one JSON object per recorded call, holding its argument count and URL.
int print_opened(const std::string& dir) {
    for (const auto& call : testing::FakeDesktop(dir, testing::FakeDesktop::Setup::reuse).opened()) {
        std::cout << nlohmann::json{{"arguments", call.argument_count}, {"url", call.url}}.dump() << '\n';
    }
    return 0;
}

}  // namespace

// A verb is accepted only with its exact argument count, so a known verb with too few or too many
// arguments falls through to the usage text and exit code 2.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "fake-desktop") {
        for (const auto& entry : testing::FakeDesktop(args[1]).environment()) std::cout << entry << '\n';
        return 0;
    }
    if (args.size() == 2 && args[0] == "opened") return print_opened(args[1]);
    if (args.size() == 4 && args[0] == "seed-account") return seed_account(args[1], args[2], args[3]);
    if (args.size() == 6 && args[0] == "seed-store") return seed_store(args);
    std::cerr << "usage: shell_test_tool fake-desktop DIR | opened DIR | seed-account STORE EMAIL PORT | "
                 "seed-store STORE ACCOUNTS FOLDERS MESSAGES PORT\n";
    return 2;
}
