// The store of the ui_mail benchmark: the benchmarks' generated store (made once in FOLDER and
// kept there), copied to TARGET with every account's servers moved to 127.0.0.1:PORT, a port
// nothing listens on, so that the program's syncs fail at once and change nothing.
//
//   ui_mail_store FOLDER MESSAGES TARGET PORT
// prints {"big_inbox": folder id} on one line.

#include "store_generator.hpp"

#include <mail_store/accounts.hpp>
#include <mail_store/migrate.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using namespace ombrelin;

template <typename Number>
bool read_number(std::string_view text, Number& number) {
    return std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc{};
}

int fail(const store::StoreError& error) {
    std::cerr << store::display_text(error) << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t messages = 0;
    std::uint16_t port = 0;
    if (argc != 5 || !read_number(argv[2], messages) || !read_number(argv[4], port)) {
        std::cerr << "usage: ui_mail_store FOLDER MESSAGES TARGET PORT\n";
        return 2;
    }
    const auto generated = store::bench::generated_store(argv[1], messages);
    const std::filesystem::path target = argv[3];
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(generated.path, target, std::filesystem::copy_options::overwrite_existing);
    auto connection = store::open_store(target);
    if (!connection) return fail(connection.error());
    auto accounts = store::list_accounts(*connection);
    if (!accounts) return fail(accounts.error());
    for (auto account : *accounts) {
        account.imap = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
        account.smtp = core::ServerConfig{"127.0.0.1", port, core::Security::tls};
        if (auto written = store::upsert_account(*connection, account); !written) return fail(written.error());
    }
    std::cout << nlohmann::json{{"big_inbox", generated.big_inbox}}.dump() << '\n';
    return 0;
}
