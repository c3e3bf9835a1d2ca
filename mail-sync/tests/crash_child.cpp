// The engine as the app runs it, for the crash test: one account pass over a store file, then
// exit. The test kills it at a random moment.
//   mail_sync_crash_child STORE_FILE ACCOUNT_ID PASSWORD CA_FILE
#include "block_on.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/account_pass.hpp>
#include <mail_sync/runtime.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace ombrelin;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s STORE_FILE ACCOUNT_ID PASSWORD CA_FILE\n", argv[0]);
        return 2;
    }
    const auto account = core::parse_uuid(argv[2]);
    std::ifstream ca_file(argv[4]);
    const std::string ca_pem((std::istreambuf_iterator<char>(ca_file)), std::istreambuf_iterator<char>());
    auto connection = store::open_store(argv[1]);
    if (!account || !connection || ca_pem.empty()) {
        std::fprintf(stderr, "cannot start\n");
        return 2;
    }

    sync::Runtime runtime(2);
    sync::EngineOptions options;
    options.executor = runtime.executor();
    options.transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca_pem});
    auto secrets = std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>());
    if (!secrets->store_secret(*account, auth::Secret::password(argv[3]))) return 2;
    auto engine = sync::new_sync_engine(std::move(*connection), secrets, options);

    const auto passed = sync::test::block_on(runtime.executor(), sync::sync_account(engine, *account));
    runtime.stop();
    if (!passed) {
        std::printf("pass failed: %s\n", core::fmt_core_error(passed.error()).c_str());
        return 1;
    }
    std::printf("pass done\n");
    return 0;
}
