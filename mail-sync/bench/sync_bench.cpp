// The folder pass against a loopback Dovecot with a 50,000-message INBOX inside the 90-day
// window, into real store files:
//   - the first pass into an empty store (SELECT, searches, 2,000 headers, 40 bodies), beside its
//     two big parts measured alone: the header fetch of the same 2,000 UIDs on a fresh session,
//     and the storing of those headers into another empty store;
//   - an unchanged pass with CONDSTORE over a folder whose window is complete and every stored
//     message has its body, and the shortcut pass that fetches 40 bodies (the engine's clock is set
//     so that the window holds the newest two to three days, under 2,000 messages, and one pass
//     completes it);
//   - a 10,000-message window filled from an empty store: the passes it takes until complete (2,000
//     new messages each), each one timed, then the shortcut pass that follows;
//   - the peak RSS of a process that runs the first pass (engine, store and client together);
//   - an idle account pass (sync_account) over an account whose 50 folders of 100 messages each
//     are unchanged and fully synced, bodies included, with empty queue and outbox, beside one
//     SELECT (CONDSTORE) of each of its folders on a session of its own, in the same iterations.
//   ./dev bench sync_bench
#include "../tests/block_on.hpp"
#include "stopwatch.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/account_pass.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/folder_sync.hpp>
#include <mail_sync/runtime.hpp>
#include <mail_sync/sessions.hpp>

#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/plain_messages.hpp>
#include <ombrelin_testing/process.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <benchmark/benchmark.h>
#include <boost/asio/strand.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <stdexcept>

namespace {

namespace asio = boost::asio;
using namespace ombrelin;
using namespace std::chrono_literals;
using Done = std::expected<void, core::CoreError>;

constexpr std::size_t folder_size = 50'000;
constexpr std::size_t first_pass_headers = 2000;
// The idle account: INBOX and 49 more folders with this many messages each.
constexpr std::size_t idle_folders = 50;
constexpr std::size_t idle_folder_size = 100;
// The folder whose whole window is filled pass by pass.
constexpr std::size_t filled_window_size = 10'000;
constexpr std::size_t filled_window_pass_goal = 5;

using sync::test::block_on;
using bench::Lap;
using bench::load_average;
using bench::Stopwatch;

void check(const Done& done, const char* what) {
    if (!done) throw std::runtime_error(std::string(what) + ": " + core::fmt_core_error(done.error()));
}

void check(const std::expected<store::FetchedBody, core::CoreError>& stored, const char* what) {
    if (!stored) throw std::runtime_error(std::string(what) + ": " + core::fmt_core_error(stored.error()));
    if (*stored != store::FetchedBody::stored) throw std::runtime_error(std::string(what) + ": not stored");
}

std::size_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    return 0;
}

// One engine over one store file, with the account and its INBOX row.
struct Client {
    std::shared_ptr<sync::SyncEngine> engine;
    store::Account account;
    sync::FolderEntry inbox;
};

Client open_client(const std::filesystem::path& store_file, std::uint16_t port, const std::string& ca_pem,
                   const asio::any_io_executor& executor, const std::string& user = "alice",
                   std::shared_ptr<const sync::Clock> clock = nullptr) {
    std::filesystem::remove(store_file);
    auto connection = store::open_store(store_file);
    if (!connection) throw std::runtime_error("store: " + store::display_text(connection.error()));
    sync::EngineOptions options;
    options.executor = executor;
    options.transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca_pem});
    if (clock) options.clock = std::move(clock);
    auto secrets = std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>());
    Client client{sync::new_sync_engine(std::move(*connection), secrets, options), {}, {}};
    client.account.id = core::new_id();
    client.account.address = core::Address{std::nullopt, user + "@example.org"};
    client.account.username = user;
    client.account.imap = core::ServerConfig{"localhost", port, core::Security::tls};
    client.account.smtp = client.account.imap;
    if (!store::with_cache(client.engine->store(),
                           [&](store::Connection& c) { return store::upsert_account(c, client.account); })) {
        throw std::runtime_error("account not stored");
    }
    if (!secrets->store_secret(client.account.id, auth::Secret::password("secret"))) throw std::runtime_error("secret");
    const core::FolderListing listing{"INBOX", "Posteingang", true, core::FolderRole::inbox};
    auto folder = store::with_cache_upsert_folder(client.engine->store(), client.account, listing);
    if (!folder) throw std::runtime_error("folder not stored");
    client.inbox = sync::FolderEntry{"INBOX", *folder, core::FolderRole::inbox};
    return client;
}

// The account's Sync session, logged in (untimed by the callers).
asio::awaitable<Done> log_in(std::shared_ptr<sync::SyncEngine> engine, store::Account account) {
    auto held = co_await sync::session_for(engine, std::move(account), sync::SessionKind::Sync);
    if (!held) co_return std::unexpected(std::move(held.error()));
    co_return Done();
}

asio::awaitable<Done> folder_pass(std::shared_ptr<sync::SyncEngine> engine, store::Account account,
                                  sync::FolderEntry folder) {
    auto held = co_await sync::session_for(engine, account, sync::SessionKind::Sync);
    if (!held) co_return std::unexpected(std::move(held.error()));
    co_return co_await held->run(sync::sync_folder(engine, std::move(account), held->session(), std::move(folder)));
}

// Closes the engine's Sync session on its strand, so the engine can go while the runtime runs.
asio::awaitable<Done> close_session(std::shared_ptr<sync::SyncEngine> engine, core::AccountId account) {
    sync::HeldSlot held = co_await sync::SessionSlot::lock(engine->account_lock(account, sync::SessionKind::Sync));
    held.discard();
    co_return Done();
}

void close(Client& client, const asio::any_io_executor& executor) {
    block_on(executor, close_session(client.engine, client.account.id));
    client.engine.reset();
}

// Outside the coroutines: GCC 12 mishandles aggregate temporaries inside them.
const proto::MailCredentials alice_login{proto::MailCredentials::Password{"alice", "secret"}};

// What a timed fetch gives: how many messages came back.
using Fetched = std::expected<std::size_t, proto::ProtoError>;

// The headers of the 2,000 newest UIDs, kept for the store part.
asio::awaitable<Fetched> fetch_newest_headers(proto::ImapSession& session, std::vector<core::FetchedHeader>* kept) {
    std::vector<std::uint32_t> uids(first_pass_headers);
    std::iota(uids.rbegin(), uids.rend(), static_cast<std::uint32_t>(folder_size - first_pass_headers + 1));
    auto headers = co_await proto::uid_fetch_headers(session, uids);
    if (!headers) co_return std::unexpected(std::move(headers.error()));
    *kept = std::move(*headers);
    co_return kept->size();
}

// The bodies of the 40 newest UIDs, one command each.
asio::awaitable<Fetched> fetch_newest_bodies(proto::ImapSession& session) {
    std::size_t bodies = 0;
    for (std::uint32_t uid = folder_size; uid > folder_size - 40; --uid) {
        auto body = co_await proto::uid_fetch_body(session, uid);
        if (!body) co_return std::unexpected(std::move(body.error()));
        if (*body) ++bodies;
    }
    co_return bodies;
}

// Runs one fetch on a fresh session selected on INBOX and times the fetch alone. Run it on a
// strand: the session's time limits fire on the executor it was opened on.
template <class Fetch>
asio::awaitable<Fetched> timed_on_fresh_session(core::ServerConfig server, proto::TransportOptions transport,
                                                Fetch fetch, Lap* elapsed) {
    auto session = co_await proto::connect_imap(server, alice_login, transport);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto status = co_await proto::select_mailbox(*session, "INBOX");
    if (!status) co_return std::unexpected(std::move(status.error()));
    const Stopwatch watch;
    Fetched fetched = co_await fetch(*session);
    *elapsed = watch.lap();
    co_await proto::logout_imap(std::move(*session));
    co_return fetched;
}

struct Bench {
    Bench()
        : ca(dir.path()),
          dovecot(ca, {.users = {{"alice", "secret", ""}, {"idle", "secret", ""}, {"filled", "secret", ""}},
                       .advertise_move = true,
                       .advertise_condstore = true, .rawlog = false, .extra_config = ""}) {
        // Spread over the last 80 days, oldest first, so that every message lies in the window.
        const auto messages = testing::plain_messages_over(folder_size, std::chrono::days(80));
        dovecot.seed("alice", "INBOX", messages);
        // The server's index of the folder is built now, not inside the first timed pass.
        dovecot.doveadm({"mailbox", "status", "-u", "alice", "messages uidnext highestmodseq", "INBOX"});
        ca_pem = ca.certificate_pem();
        transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca_pem});
        // One untimed pass warms the server's caches and the page cache for every timed one.
        Client warm = open_client(dir / "warm.db", dovecot.tls_port(), ca_pem, runtime.executor());
        check(block_on(runtime.executor(), folder_pass(warm.engine, warm.account, warm.inbox)), "warm-up pass");
        close(warm, runtime.executor());
    }

    core::ServerConfig server() const { return {"localhost", dovecot.tls_port(), core::Security::tls}; }

    testing::TempDir dir{"ombrelin-sync-bench"};
    testing::TestCa ca;
    testing::Dovecot dovecot;
    std::string ca_pem;
    proto::TransportOptions transport;
    sync::Runtime runtime{4};
    std::vector<core::FetchedHeader> headers;  // of the 2,000 newest, once fetched
};

Bench& bench() {
    static Bench instance;
    return instance;
}

std::map<std::string, double> mean_ms;
std::string filled_window_report;

double ms(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

// Keeps the mean wall time for the summary and reports the mean CPU time of the process.
void record(benchmark::State& state, const std::string& name, Lap total) {
    const auto iterations = static_cast<double>(state.iterations());
    mean_ms[name] = ms(total.wall) / iterations;
    state.counters["process_cpu_ms"] = ms(total.cpu) / iterations;
}

void first_pass(benchmark::State& state) {
    auto& b = bench();
    Lap total;
    for (auto _ : state) {
        state.PauseTiming();
        Client client = open_client(b.dir / "first.db", b.dovecot.tls_port(), b.ca_pem, b.runtime.executor());
        check(block_on(b.runtime.executor(), log_in(client.engine, client.account)), "login");
        state.ResumeTiming();
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "first pass");
        total += watch.lap();
        state.PauseTiming();
        close(client, b.runtime.executor());
        state.ResumeTiming();
    }
    record(state, "first pass", total);
}

// A fetch timed alone on a fresh session per iteration; it must give `expected` messages.
template <class Fetch>
void part_fetch(benchmark::State& state, const std::string& name, std::size_t expected, Fetch fetch) {
    auto& b = bench();
    Lap total;
    for (auto _ : state) {
        Lap elapsed;
        const Fetched fetched =
            block_on(asio::make_strand(b.runtime.executor()), timed_on_fresh_session(b.server(), b.transport, fetch, &elapsed));
        if (!fetched || *fetched != expected) throw std::runtime_error(name + " gave too little");
        state.SetIterationTime(std::chrono::duration<double>(elapsed.wall).count());
        total += elapsed;
    }
    record(state, name, total);
}

void part_fetch_headers(benchmark::State& state) {
    part_fetch(state, "uid_fetch_headers", first_pass_headers,
               [](proto::ImapSession& session) { return fetch_newest_headers(session, &bench().headers); });
}

void part_fetch_bodies(benchmark::State& state) {
    part_fetch(state, "40 uid_fetch_body", 40, [](proto::ImapSession& session) { return fetch_newest_bodies(session); });
}

void part_store_headers(benchmark::State& state) {
    auto& b = bench();
    if (b.headers.empty()) throw std::runtime_error("run the header fetch first");
    Lap total;
    for (auto _ : state) {
        state.PauseTiming();
        Client client = open_client(b.dir / "parts.db", b.dovecot.tls_port(), b.ca_pem, b.runtime.executor());
        state.ResumeTiming();
        const Stopwatch watch;
        check(store::with_cache_store_headers(client.engine->store(), b.headers, client.account, client.inbox.id, false,
                                              true),
              "store headers");
        total += watch.lap();
        state.PauseTiming();
        client.engine.reset();
        state.ResumeTiming();
    }
    record(state, "with_cache_store_headers", total);
}

// A UTC clock at which the 90-day window begins two days before now, cut to its calendar date:
// the window then holds the newest two to three days of the folder, fewer than the 2,000 messages
// one pass takes, so that a single pass completes it.
std::shared_ptr<const sync::Clock> two_day_window_clock() {
    const auto now = std::chrono::system_clock::now();
    return std::make_shared<sync::ManualClock>(std::chrono::steady_clock::now(),
                                               now + std::chrono::days(90) - std::chrono::days(2));
}

// The stored folder state shows a complete window once it keeps the server's HIGHESTMODSEQ.
bool window_complete(const Client& client) {
    auto state = store::with_cache_load_folder_sync_state(client.engine->store(), client.inbox.id);
    if (!state) throw std::runtime_error("folder state");
    return *state && (*state)->highest_modseq.has_value();
}

// A store after the pass that completed the window, with a body for every stored message (stored
// directly).
Client synced_client() {
    auto& b = bench();
    Client client = open_client(b.dir / "synced.db", b.dovecot.tls_port(), b.ca_pem, b.runtime.executor(), "alice",
                                two_day_window_clock());
    check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "first pass");
    if (!window_complete(client)) throw std::runtime_error("the window takes more than one pass");
    for (;;) {
        auto pending = store::with_cache_messages_without_body(client.engine->store(), client.inbox.id, 1000);
        if (!pending) throw std::runtime_error("messages without body");
        if (pending->empty()) break;
        for (const store::MessageUid& message : *pending) {
            const std::size_t i = message.uid - 1;
            const auto at = std::chrono::sys_seconds{};  // the date does not matter for the body
            const std::string raw = testing::plain_message(i, at);
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
            check(store::store_fetched_body(client.engine->store(), message.id, bytes), "store body");
        }
    }
    return client;
}

void forget_newest_bodies(Client& client, std::size_t count) {
    auto held = client.engine->store().hold();
    const std::string sql = "UPDATE messages SET body_state = 0 WHERE id IN (SELECT id FROM messages ORDER BY uid DESC "
                            "LIMIT " + std::to_string(count) + ")";
    if (!held->connection().exec(sql)) throw std::runtime_error("reset bodies");
}

void unchanged_pass(benchmark::State& state) {
    auto& b = bench();
    Client client = synced_client();
    Lap total;
    for (auto _ : state) {
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "unchanged pass");
        total += watch.lap();
    }
    close(client, b.runtime.executor());
    record(state, "unchanged pass", total);
}

void shortcut_pass_with_40_bodies(benchmark::State& state) {
    auto& b = bench();
    Client client = synced_client();
    Lap total;
    for (auto _ : state) {
        state.PauseTiming();
        forget_newest_bodies(client, 40);
        state.ResumeTiming();
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "40 bodies");
        total += watch.lap();
    }
    close(client, b.runtime.executor());
    record(state, "shortcut pass with 40 bodies", total);
    state.counters["ms_per_body"] = mean_ms["shortcut pass with 40 bodies"] / 40.0;
}

// Fills a 10,000-message window from an empty store, one timed pass after the other, until the
// folder's state shows it complete; then times the pass that follows, which takes the unchanged
// shortcut and fetches its 40 bodies.
void filled_window(benchmark::State& state) {
    auto& b = bench();
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto step = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::days(20)) / filled_window_size;
    std::vector<testing::SeedMessage> messages;
    messages.reserve(filled_window_size);
    for (std::size_t i = 0; i < filled_window_size; ++i) {
        const auto at = now - std::chrono::days(20) + step * static_cast<std::int64_t>(i);
        messages.push_back({testing::plain_message(i, at), "", at});
    }
    b.dovecot.seed("filled", "INBOX", messages);
    b.dovecot.doveadm({"mailbox", "status", "-u", "filled", "messages uidnext highestmodseq", "INBOX"});
    for (auto _ : state) {
        state.PauseTiming();
        Client client = open_client(b.dir / "filled.db", b.dovecot.tls_port(), b.ca_pem, b.runtime.executor(), "filled");
        check(block_on(b.runtime.executor(), log_in(client.engine, client.account)), "login");
        state.ResumeTiming();
        std::vector<double> passes;
        while (!window_complete(client)) {
            if (passes.size() == 2 * filled_window_pass_goal) throw std::runtime_error("the window never completes");
            const Stopwatch watch;
            check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "pass");
            passes.push_back(ms(watch.lap().wall));
        }
        auto stored = store::with_cache_folder_uids(client.engine->store(), client.inbox.id);
        if (!stored || stored->size() != filled_window_size) throw std::runtime_error("the window is not all stored");
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "unchanged");
        const double unchanged = ms(watch.lap().wall);
        state.PauseTiming();
        close(client, b.runtime.executor());
        state.ResumeTiming();

        state.counters["passes"] = static_cast<double>(passes.size());
        std::string times;
        for (const double pass : passes) times += (times.empty() ? "" : ", ") + std::to_string(static_cast<long>(pass));
        filled_window_report = "window of " + std::to_string(filled_window_size) + " messages complete after " +
                               std::to_string(passes.size()) + " passes (goal <= " +
                               std::to_string(filled_window_pass_goal) + "): " + times +
                               " ms; the next pass, a shortcut with its 40 body fetches, " +
                               std::to_string(static_cast<long>(unchanged)) + " ms";
    }
}

std::string idle_folder(std::size_t i) { return i == 0 ? "INBOX" : "Folder " + std::to_string(i); }

std::string idle_message(const std::string& folder, std::size_t i) {
    return testing::plain_message(i, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) -
                                 std::chrono::hours(24)) +
           folder + "\r\n";
}

// Outside the coroutines: GCC 12 mishandles aggregate temporaries inside them.
const proto::MailCredentials idle_login{proto::MailCredentials::Password{"idle", "secret"}};

// SELECT (CONDSTORE) of each folder, timed, on a session that stays open between calls.
asio::awaitable<Done> select_each(proto::ImapSession& session, std::vector<std::string> folders, Lap* elapsed) {
    const Stopwatch watch;
    for (const std::string& folder : folders) {
        auto selected = co_await proto::select_mailbox(session, folder);
        if (!selected) co_return std::unexpected(proto::core_error_from_proto(std::move(selected.error())));
    }
    *elapsed = watch.lap();
    co_return Done();
}

asio::awaitable<std::expected<proto::ImapSession, proto::ProtoError>> open_session(core::ServerConfig server,
                                                                                  proto::TransportOptions transport) {
    co_return co_await proto::connect_imap(server, idle_login, transport);
}

// The idle account, fully synced: every folder's headers and state stored by a pass, then every
// body stored directly.
struct IdleAccount {
    IdleAccount() {
        auto& b = bench();
        for (std::size_t f = 0; f < idle_folders; ++f) {
            std::vector<testing::SeedMessage> messages;
            for (std::size_t i = 0; i < idle_folder_size; ++i) messages.push_back({idle_message(idle_folder(f), i), "", std::nullopt});
            b.dovecot.seed("idle", idle_folder(f), messages);
        }
        client = open_client(b.dir / "idle.db", b.dovecot.tls_port(), b.ca_pem, b.runtime.executor(), "idle");
        check(block_on(b.runtime.executor(), sync::sync_account(client.engine, client.account.id)), "first idle pass");
        auto stored = store::with_cache_list_folders(client.engine->store(), client.account);
        if (!stored) throw std::runtime_error("folders");
        for (const store::Folder& folder : *stored) {
            folders.push_back(folder.path);
            auto pending = store::with_cache_messages_without_body(client.engine->store(), folder.id, 1000);
            if (!pending) throw std::runtime_error("messages without body");
            for (const store::MessageUid& message : *pending) {
                const std::string raw = idle_message(folder.path, message.uid - 1);
                const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
                check(store::store_fetched_body(client.engine->store(), message.id, bytes), "store body");
            }
        }
        check(block_on(b.runtime.executor(), sync::sync_account(client.engine, client.account.id)), "settling pass");
        auto session = block_on(strand, open_session(b.server(), b.transport));
        if (!session) throw std::runtime_error("SELECT session: " + proto::fmt_proto_error(session.error()));
        selects.emplace(std::move(*session));
    }
    ~IdleAccount() {
        block_on(strand, proto::logout_imap(std::move(*selects)));
        close(client, bench().runtime.executor());
    }

    Client client;
    std::vector<std::string> folders;  // every folder the pass synchronises
    asio::strand<asio::any_io_executor> strand = asio::make_strand(bench().runtime.executor());
    std::optional<proto::ImapSession> selects;
};

void idle_pass(benchmark::State& state) {
    auto& b = bench();
    static IdleAccount idle;
    Lap pass;
    Lap selects;
    for (auto _ : state) {
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), sync::sync_account(idle.client.engine, idle.client.account.id)), "idle pass");
        pass += watch.lap();
        Lap selected;
        check(block_on(idle.strand, select_each(*idle.selects, idle.folders, &selected)), "SELECTs");
        selects += selected;
    }
    record(state, "idle pass", pass);
    const auto iterations = static_cast<double>(state.iterations());
    mean_ms["SELECT of each folder"] = ms(selects.wall) / iterations;
    state.counters["folders"] = static_cast<double>(idle.folders.size());
    state.counters["selects_ms"] = mean_ms["SELECT of each folder"];
}

// Runs the first pass in a child process (this program again) and reads its peak RSS.
void first_pass_peak_rss(benchmark::State& state, const char* program) {
    auto& b = bench();
    for (auto _ : state) {
        const auto output = b.dir / "child.txt";
        testing::ChildProcess child({program, "--first-pass-child", std::to_string(b.dovecot.tls_port()),
                                     b.ca.certificate().string(), (b.dir / "child.db").string()},
                                    {.environment = {}, .output = output, .working_dir = {}});
        if (child.wait_for(300s) != 0) throw std::runtime_error("child pass failed: " + testing::read_file(output));
        const std::string text = testing::read_file(output);
        const auto at = text.find("peak_rss_kib=");
        if (at == std::string::npos) throw std::runtime_error("child reported nothing: " + text);
        state.counters["peak_rss_MiB"] = static_cast<double>(std::stoul(text.substr(at + 13))) / 1024.0;
    }
}

// The child: engine, store and client together for one first pass, then its VmHWM.
int first_pass_child(std::uint16_t port, const std::string& ca_file, const std::string& store_file) {
    sync::Runtime runtime;
    Client client = open_client(store_file, port, testing::read_file(ca_file), runtime.executor());
    check(block_on(runtime.executor(), folder_pass(client.engine, client.account, client.inbox)), "child pass");
    close(client, runtime.executor());
    std::printf("peak_rss_kib=%zu\n", peak_rss_kib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--first-pass-child") {
        return first_pass_child(static_cast<std::uint16_t>(std::stoul(argv[2])), argv[3], argv[4]);
    }
    std::cout << "load average before: " << load_average() << std::endl;
    benchmark::RegisterBenchmark("first_pass", first_pass)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("part_uid_fetch_headers_2000", part_fetch_headers)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("part_store_headers_2000", part_store_headers)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("unchanged_pass_condstore", unchanged_pass)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("shortcut_pass_40_bodies", shortcut_pass_with_40_bodies)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("part_uid_fetch_body_40", part_fetch_bodies)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("first_pass_peak_rss", first_pass_peak_rss, argv[0])->Iterations(1);
    benchmark::RegisterBenchmark("idle_pass_50_folders", idle_pass)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("filled_window_10000", filled_window)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::cout << "load average after: " << load_average() << std::endl;
    if (mean_ms.contains("first pass") && mean_ms.contains("uid_fetch_headers") &&
        mean_ms.contains("with_cache_store_headers")) {
        const double parts = mean_ms["uid_fetch_headers"] + mean_ms["with_cache_store_headers"];
        std::printf("first pass %.0f ms = %.2f x (header fetch %.0f ms + header store %.0f ms); goal <= 1.3\n",
                    mean_ms["first pass"], mean_ms["first pass"] / parts, mean_ms["uid_fetch_headers"],
                    mean_ms["with_cache_store_headers"]);
    }
    if (mean_ms.contains("unchanged pass")) {
        std::printf("unchanged pass %.1f ms (goal < 50 ms); 40-body shortcut pass %.1f ms per body\n",
                    mean_ms["unchanged pass"], mean_ms["shortcut pass with 40 bodies"] / 40.0);
    }
    if (!filled_window_report.empty()) std::printf("%s\n", filled_window_report.c_str());
    if (mean_ms.contains("idle pass")) {
        std::printf("idle pass %.1f ms = %.2f x the SELECT of each folder alone (%.1f ms); goal <= 1.5\n",
                    mean_ms["idle pass"], mean_ms["idle pass"] / mean_ms["SELECT of each folder"],
                    mean_ms["SELECT of each folder"]);
    }
    return 0;
}
