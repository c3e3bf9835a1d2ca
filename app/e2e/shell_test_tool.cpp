// Helpers the end-to-end tests run beside the app:
//   shell_test_tool fake-desktop DIR             makes a recording desktop in DIR, prints its environment
//   shell_test_tool opened DIR                   prints the URLs it recorded, one JSON object a line
//   shell_test_tool seed-account STORE EMAIL PORT   writes one password account (IMAP 127.0.0.1:PORT)
//                                                into the store file, creating it and its private
//                                                folder; prints the account id
#include "mail_core/uuid.hpp"
#include "mail_store/accounts.hpp"
#include "mail_store/migrate.hpp"

#include <ombrelin_testing/fake_desktop.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ombrelin;

int seed_account(const std::string& store_file, const std::string& email, std::string_view port_text) {
    std::uint16_t port = 0;
    if (std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec != std::errc{}) {
        std::cerr << "bad port: " << port_text << '\n';
        return 2;
    }
    if (auto folder = store::create_data_folder(std::filesystem::path(store_file).parent_path()); !folder) {
        std::cerr << store::display_text(folder.error()) << '\n';
        return 1;
    }
    auto connection = store::open_store(store_file);
    if (!connection) {
        std::cerr << store::display_text(connection.error()) << '\n';
        return 1;
    }
    store::Account account;
    account.id = core::new_id();
    account.address = core::Address{"Test", email};
    account.username = email;
    account.imap = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
    account.smtp = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
    if (auto written = store::upsert_account(*connection, account); !written) {
        std::cerr << store::display_text(written.error()) << '\n';
        return 1;
    }
    std::cout << core::to_string(account.id) << '\n';
    return 0;
}

int print_opened(const std::string& dir) {
    for (const auto& call : testing::FakeDesktop(dir, testing::FakeDesktop::Setup::reuse).opened()) {
        std::cout << nlohmann::json{{"arguments", call.argument_count}, {"url", call.url}}.dump() << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "fake-desktop") {
        for (const auto& entry : testing::FakeDesktop(args[1]).environment()) std::cout << entry << '\n';
        return 0;
    }
    if (args.size() == 2 && args[0] == "opened") return print_opened(args[1]);
    if (args.size() == 4 && args[0] == "seed-account") return seed_account(args[1], args[2], args[3]);
    std::cerr << "usage: shell_test_tool fake-desktop DIR | opened DIR | seed-account STORE EMAIL PORT\n";
    return 2;
}
