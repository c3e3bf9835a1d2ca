// The commands a user runs while a large account syncs, through the dispatcher, beside the same
// commands with no sync running:
//   - a copy of the generated 200,000-message store (shared with store_bench) gets a new account
//     whose INBOX of 50,000 messages on a loopback Dovecot lies in the 90-day window; in every
//     round the account's first pass (sync_account) runs on the runtime while this thread, as the
//     window's main thread would, calls messages (the unified list's first page), sidebar, search
//     and thread one after the other with a short gap; then the same calls with no pass running;
//     the account's folders are emptied again between rounds;
//   - p50/p95/p99/max of every command during the passes and idle, and the ratio of its p99
//     during the pass to its idle p50;
//   - every hold of the store lock during the passes (an observer on the store): the longest, a
//     histogram, and the holds of the commands and of the engine apart (the four commands read on
//     the store's read-only connections, so theirs stay at none unless no reader can be opened);
//     with --traces, the call stack of every engine hold over 20 ms (resolve with addr2line -f -C
//     -e <program> <offset>);
//   - 20 accounts of 2,000 messages each added to an empty store at once: sidebar and messages
//     while their first passes run, beside the same idle.
//
//   ./dev bench sync_commands_bench [--rounds N] [--gap-ms N] [--traces] [--no-accounts]
// The machine's load average is printed before and after: other work on the machine shows in the
// figures.

#include "stopwatch.hpp"
#include "store_generator.hpp"

#include "app/allocator.hpp"
#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_store/access.hpp>
#include <mail_store/accounts.hpp>
#include <mail_store/folders.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/account_pass.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/runtime.hpp>

#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/plain_messages.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ombrelin::app {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Done = std::expected<void, core::CoreError>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t big_folder_size = 50'000;
constexpr std::size_t small_accounts = 20;
constexpr std::size_t small_folder_size = 2'000;
// A word of every message of the syncing accounts: the search meets the rows being written.
constexpr const char* search_word = "quarterly";

struct Options {
    int rounds = 3;
    std::chrono::milliseconds gap{5};
    bool traces = false;
    bool accounts = true;
};

double ms(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

std::string user_name(std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%02zu", i);
    return name;
}

// ---- Figures ----------------------------------------------------------------------------------

struct Samples {
    std::vector<double> ms;
    double at(double share) {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        const auto index = static_cast<std::size_t>(share * static_cast<double>(ms.size() - 1) + 0.5);
        return ms[std::min(index, ms.size() - 1)];
    }
};

constexpr std::array<double, 8> bucket_tops = {1, 2, 5, 10, 20, 50, 100, 1e300};
constexpr std::array<const char*, 8> bucket_names = {"<1", "1-2", "2-5", "5-10", "10-20", "20-50", "50-100", ">=100"};

// Every hold of the store lock while it is observed, of the measuring thread and of the others.
class HoldLog {
public:
    explicit HoldLog(bool traces) : traces_(traces), main_thread_(std::this_thread::get_id()) {}

    void observe(const store::SharedStore& store) {
        store.observe_holds([this](const store::HoldTimes& times) { record(times); });
    }
    static void stop(const store::SharedStore& store) { store.observe_holds(nullptr); }

    void print(const char* title) {
        std::lock_guard guard(mutex_);
        std::printf("%s\n", title);
        for (const auto* kind : {&engine_, &commands_}) {
            const bool engine = kind == &engine_;
            std::printf("  %-9s holds %7zu, longest %6.1f ms, waited longest %6.1f ms;", engine ? "engine" : "commands",
                        kind->count, kind->longest, kind->longest_wait);
            for (std::size_t b = 0; b < bucket_tops.size(); ++b) std::printf(" %s:%zu", bucket_names[b], kind->buckets[b]);
            std::printf("  (ms)\n");
        }
        if (!traces_text_.empty()) std::printf("  engine holds over 20 ms, their call stacks:\n%s", traces_text_.c_str());
    }

    double longest() {
        std::lock_guard guard(mutex_);
        return std::max(engine_.longest, commands_.longest);
    }

    void clear() {
        std::lock_guard guard(mutex_);
        engine_ = {};
        commands_ = {};
        traces_text_.clear();
    }

private:
    struct Kind {
        std::size_t count = 0;
        double longest = 0;
        double longest_wait = 0;
        std::array<std::size_t, bucket_tops.size()> buckets{};
    };

    void record(const store::HoldTimes& times) {
        const double held = ms(times.held);
        const bool engine = std::this_thread::get_id() != main_thread_;
        std::string trace;
        if (traces_ && engine && held >= 20) trace = call_stack(held);
        std::lock_guard guard(mutex_);
        Kind& kind = engine ? engine_ : commands_;
        ++kind.count;
        kind.longest = std::max(kind.longest, held);
        kind.longest_wait = std::max(kind.longest_wait, ms(times.waited));
        std::size_t b = 0;
        while (held >= bucket_tops[b]) ++b;
        ++kind.buckets[b];
        traces_text_ += trace;
    }

    static std::string call_stack(double held) {
        std::array<void*, 24> frames{};
        const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
        char** names = backtrace_symbols(frames.data(), depth);
        std::string text = "    " + std::to_string(held) + " ms:\n";
        for (int i = 2; i < depth && names != nullptr; ++i) text += std::string("      ") + names[i] + "\n";
        std::free(names);
        return text;
    }

    bool traces_;
    std::thread::id main_thread_;
    std::mutex mutex_;
    Kind engine_;
    Kind commands_;
    std::string traces_text_;
};

// ---- The program's parts ----------------------------------------------------------------------

// An engine whose accounts log in to the loopback Dovecot, and the program's handlers over it.
class Client {
public:
    Client(const std::filesystem::path& store_file, const std::string& ca_pem) {
        auto connection = store::open_store(store_file);
        if (!connection) throw std::runtime_error(store::display_text(connection.error()));
        sync::EngineOptions options;
        options.executor = runtime_.executor();
        options.transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca_pem});
        secrets_ = std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>());
        engine_ = sync::new_sync_engine(std::move(*connection), secrets_, options);
        auto state = std::make_shared<AppState>();
        state->engine = engine_;
        app_.manage(std::move(state));
    }
    ~Client() { runtime_.stop(); }

    // Stores the account row and its password, as adding an account does before its first pass.
    core::AccountId add_account(const std::string& user, std::uint16_t port) {
        store::Account account;
        account.id = core::new_id();
        account.address = core::Address{std::nullopt, user + "@example.org"};
        account.username = user;
        account.imap = core::ServerConfig{"localhost", port, core::Security::tls};
        account.smtp = account.imap;
        if (!store::with_cache(store(), [&](store::Connection& c) { return store::upsert_account(c, account); })) {
            throw std::runtime_error("account not stored");
        }
        if (!secrets_->store_secret(account.id, auth::Secret::password("secret"))) throw std::runtime_error("secret");
        return account.id;
    }

    std::future<Done> start_pass(const core::AccountId& account) {
        return asio::co_spawn(runtime_.executor(), sync::sync_account(engine_, account), asio::use_future);
    }

    // Calls the command and returns how long its answer took.
    std::chrono::nanoseconds timed_call(const std::string& command, const std::string& payload) {
        const auto start = Clock::now();
        auto answer = call_command(app_, command, payload);
        const auto elapsed = Clock::now() - start;
        if (!answer) throw std::runtime_error(command + ": " + answer.error());
        return elapsed;
    }

    const store::SharedStore& store() const { return engine_->store(); }

private:
    sync::Runtime runtime_{4};
    std::shared_ptr<auth::SecretStore> secrets_;
    std::shared_ptr<sync::SyncEngine> engine_;
    App app_{app_command_handlers(), runtime_.executor()};
};

struct Command {
    std::string name;
    std::string payload;
};

// Latencies per command, during passes and idle.
struct Latencies {
    std::map<std::string, Samples> during;
    std::map<std::string, Samples> idle;
};

// Calls the commands one after another, with the gap between calls, until `done` says so.
template <class Done>
std::size_t call_until(Client& client, const std::vector<Command>& commands, std::chrono::milliseconds gap,
                       std::map<std::string, Samples>& into, Done done) {
    std::size_t calls = 0;
    while (!done(calls)) {
        const Command& command = commands[calls % commands.size()];
        into[command.name].ms.push_back(ms(client.timed_call(command.name, command.payload)));
        ++calls;
        std::this_thread::sleep_for(gap);
    }
    return calls;
}

// Runs the passes while calling the commands, then as many calls again with no pass running.
// Returns the passes' wall time.
std::chrono::nanoseconds round_with_passes(Client& client, const std::vector<core::AccountId>& accounts,
                                           const std::vector<Command>& commands, const Options& options,
                                           Latencies& latencies, HoldLog& holds) {
    holds.observe(client.store());
    const auto start = Clock::now();
    std::vector<std::future<Done>> passes;
    for (const core::AccountId& account : accounts) passes.push_back(client.start_pass(account));
    const auto all_done = [&](std::size_t) {
        return std::all_of(passes.begin(), passes.end(),
                           [](std::future<Done>& pass) { return pass.wait_for(0s) == std::future_status::ready; });
    };
    const std::size_t calls = call_until(client, commands, options.gap, latencies.during, all_done);
    const auto elapsed = Clock::now() - start;
    HoldLog::stop(client.store());
    for (std::future<Done>& pass : passes) {
        if (Done done = pass.get(); !done) throw std::runtime_error("pass: " + core::fmt_core_error(done.error()));
    }
    call_until(client, commands, options.gap, latencies.idle, [&](std::size_t n) { return n >= std::max<std::size_t>(calls, 200); });
    return elapsed;
}

void print_latencies(Latencies& latencies) {
    std::printf("  %-9s %8s %8s %8s %8s | %8s %8s %8s %8s | %9s %9s\n", "command", "idle p50", "p95", "p99", "max",
                "sync p50", "p95", "p99", "max", "p50/idle", "p99/idle");
    for (auto& [name, during] : latencies.during) {
        Samples& idle = latencies.idle[name];
        const double base = std::max(idle.at(0.5), 1e-3);
        std::printf("  %-9s %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f %8.2f | %8.1fx %8.1fx  (%zu calls during)\n",
                    name.c_str(), idle.at(0.5), idle.at(0.95), idle.at(0.99), idle.at(1), during.at(0.5), during.at(0.95),
                    during.at(0.99), during.at(1), during.at(0.5) / base, during.at(0.99) / base, during.ms.size());
    }
    std::printf("  (ms; goals during the sync: p99 < 50 ms, within 3x of the idle p50)\n");
}

// Empties the account's folders and forgets their sync state, so that its next pass is a first one.
void forget_account_mail(Client& client, const core::AccountId& account) {
    auto folders = store::with_cache_list_folders_2(client.store(), account);
    if (!folders) throw std::runtime_error("folders");
    for (const store::Folder& folder : *folders) {
        if (!store::with_cache_reset_folder(client.store(), folder.id)) throw std::runtime_error("reset folder");
    }
}

std::int64_t longest_thread(const store::SharedStore& store) {
    auto found = store::with_cache(store, [](store::Connection& c) -> std::expected<std::int64_t, store::StoreError> {
        auto statement = c.prepare("SELECT thread_id FROM messages WHERE thread_id IS NOT NULL GROUP BY thread_id "
                                   "ORDER BY COUNT(*) DESC LIMIT 1");
        if (!statement) return std::unexpected(statement.error());
        return statement->single_int64();
    });
    if (!found) throw std::runtime_error("thread: " + core::fmt_core_error(found.error()));
    return *found;
}

std::filesystem::path generated_folder() {
    const char* dir = std::getenv("OMBRELIN_BENCH_DIR");
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
}

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::stoi(argv[++i]);
        } else if (arg == "--gap-ms" && i + 1 < argc) {
            options.gap = std::chrono::milliseconds(std::stoi(argv[++i]));
        } else if (arg == "--traces") {
            options.traces = true;
        } else if (arg == "--no-accounts") {
            options.accounts = false;
        } else {
            throw std::runtime_error("unknown argument " + arg);
        }
    }
    return options;
}

void large_account(const Options& options, const testing::TempDir& dir, const testing::Dovecot& dovecot,
                   const std::string& ca_pem) {
    const store::bench::GeneratedStore generated = store::bench::generated_store(generated_folder());
    const auto store_file = dir / "large.db";
    std::filesystem::copy_file(generated.path, store_file);
    Client client(store_file, ca_pem);
    const core::AccountId alice = client.add_account("alice", dovecot.tls_port());
    const std::string thread = std::to_string(longest_thread(client.store()));
    const std::vector<Command> commands = {
        {"messages", R"({"scope": {"kind": "unified"}, "filter": "all"})"},
        {"sidebar", "{}"},
        {"search", std::string(R"({"query": ")") + search_word + "\"}"},
        {"thread", R"({"thread": )" + thread + "}"},
    };
    Latencies latencies;
    HoldLog holds(options.traces);
    std::vector<double> passes;
    for (int round = 0; round < options.rounds; ++round) {
        if (round > 0) forget_account_mail(client, alice);
        passes.push_back(ms(round_with_passes(client, {alice}, commands, options, latencies, holds)));
        std::printf("round %d: first pass %.0f ms with the commands calling; load average %s\n", round + 1, passes.back(),
                    bench::load_average().c_str());
        std::fflush(stdout);
    }
    std::printf("\nFirst pass of a %zu-message INBOX into the %s store, %d rounds, a call every %lld ms:\n",
                big_folder_size, "200,000-message", options.rounds, static_cast<long long>(options.gap.count()));
    print_latencies(latencies);
    holds.print("Store-lock holds during the passes (goal: none over 20 ms):");
    std::printf("  longest hold %.1f ms\n\n", holds.longest());
}

void many_accounts(const Options& options, const testing::TempDir& dir, const testing::Dovecot& dovecot,
                   const std::string& ca_pem) {
    Client client(dir / "accounts.db", ca_pem);
    std::vector<core::AccountId> accounts;
    for (std::size_t i = 0; i < small_accounts; ++i) accounts.push_back(client.add_account(user_name(i), dovecot.tls_port()));
    const std::vector<Command> commands = {
        {"sidebar", "{}"},
        {"messages", R"({"scope": {"kind": "unified"}, "filter": "all"})"},
    };
    Latencies latencies;
    HoldLog holds(options.traces);
    const double pass = ms(round_with_passes(client, accounts, commands, options, latencies, holds));
    std::printf("%zu accounts of %zu messages added at once: their first passes %.0f ms; load average %s\n",
                small_accounts, small_folder_size, pass, bench::load_average().c_str());
    print_latencies(latencies);
    std::printf("  goal: sidebar p50 during the passes < 20 ms\n");
    holds.print("Store-lock holds during the passes:");
    std::printf("\n");
}

int run(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    std::cout << "load average before: " << bench::load_average() << std::endl;
    testing::TempDir dir("ombrelin-sync-commands-bench");
    testing::TestCa ca(dir.path());
    testing::DovecotOptions dovecot_options{.users = {{"alice", "secret", ""}}, .advertise_move = true,
                                            .advertise_condstore = true, .rawlog = false, .extra_config = ""};
    if (options.accounts) {
        for (std::size_t i = 0; i < small_accounts; ++i) dovecot_options.users.push_back({user_name(i), "secret", ""});
    }
    testing::Dovecot dovecot(ca, dovecot_options);
    dovecot.seed("alice", "INBOX", testing::plain_messages_over(big_folder_size, std::chrono::days(80)));
    // The server's index of the folder is built now, not inside the first measured pass.
    dovecot.doveadm({"mailbox", "status", "-u", "alice", "messages uidnext highestmodseq", "INBOX"});
    if (options.accounts) {
        const auto messages = testing::plain_messages_over(small_folder_size, std::chrono::days(80));
        for (std::size_t i = 0; i < small_accounts; ++i) {
            dovecot.seed(user_name(i), "INBOX", messages);
            dovecot.doveadm({"mailbox", "status", "-u", user_name(i), "messages uidnext highestmodseq", "INBOX"});
        }
    }
    const std::string ca_pem = ca.certificate_pem();

    large_account(options, dir, dovecot, ca_pem);
    if (options.accounts) many_accounts(options, dir, dovecot, ca_pem);
    std::cout << "load average after: " << bench::load_average() << std::endl;
    return 0;
}

}  // namespace
}  // namespace ombrelin::app

int main(int argc, char** argv) {
    ombrelin::app::configure_allocator();
    try {
        return ombrelin::app::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "sync_commands_bench: " << e.what() << std::endl;
        return 1;
    }
}
