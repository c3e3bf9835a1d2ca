// The write path of a large store: a header batch of a folder synchronisation (one transaction per
// header, with and without the In-Reply-To lookup index, and as the sync engine stores it, in
// groups under the store lock), the flag refresh of a big folder and the removal of messages that
// vanished from it, the last three with their longest hold of the store lock. Before the
// benchmarks run, the query plans of the hot statements are printed.

#include "write_path_generator.hpp"

#include "mail_store/compound_access.hpp"
#include "mail_store/migrate.hpp"
#include "mail_store/sql.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ombrelin::store::bench {
namespace {

const StoreShape large_store;
constexpr std::uint32_t batch_size = 2000;
constexpr std::uint64_t batch_seed = 7;

const std::filesystem::path data_folder = OMBRELIN_BENCH_DATA;

template <class T>
T checked(std::expected<T, StoreError> result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + ": " + display_text(result.error()));
    return std::move(*result);
}

void checked(std::expected<void, StoreError> result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + ": " + display_text(result.error()));
}

const std::filesystem::path& template_file() {
    static const std::filesystem::path file = data_folder / ("store-" + std::to_string(large_store.seed) + "-" +
                                                             std::to_string(large_store.messages) + ".db");
    return file;
}

const GeneratedStore& template_store() {
    static const GeneratedStore store = cached_store(template_file(), large_store);
    return store;
}

// A fresh copy of the template store, opened as the program opens it.
Connection open_work_copy(const char* name) {
    template_store();  // generated at the first use
    const auto work = data_folder / name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::filesystem::path(work).concat(suffix));
    std::filesystem::copy_file(template_file(), work);
    // A store file in use has long been written out; a fresh copy has not, and the first
    // checkpoint's sync would write the whole copy out within the measured batch.
    const int file = ::open(work.c_str(), O_RDONLY);
    if (file < 0 || ::fsync(file) != 0) throw std::runtime_error("cannot sync " + work.string());
    ::close(file);
    return checked(open_store(work), "open_store");
}

void drop_reply_index(Connection& connection) {
    checked(connection.exec("DROP INDEX messages_in_reply_to"), "drop index");
}

void BM_StoreHeaderBatch(benchmark::State& state) {
    const bool with_index = state.range(0) != 0;
    const auto batch = new_headers(template_store(), 0, batch_size, batch_seed);
    std::optional<Connection> connection;
    for (auto _ : state) {
        state.PauseTiming();
        connection.reset();  // closing checkpoints the journal: not part of the batch
        connection = open_work_copy("header-batch.db");
        if (!with_index) drop_reply_index(*connection);
        state.ResumeTiming();
        for (const HeaderRecord& header : batch) checked(upsert_headers(*connection, header), "upsert_headers");
    }
    state.counters["headers/s"] =
        benchmark::Counter(static_cast<double>(batch_size), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreHeaderBatch)->ArgName("in_reply_to_index")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The header as the IMAP client hands it to the store.
core::FetchedHeader fetched(const HeaderRecord& record) {
    core::FetchedHeader header;
    header.uid = record.uid;
    header.flags = record.flags;
    header.size = record.size;
    header.summary.message_id = record.message_id;
    header.summary.in_reply_to = record.in_reply_to;
    header.summary.references = record.references;
    header.summary.subject = record.subject;
    header.summary.from = record.from;
    header.summary.to = record.to;
    header.summary.cc = record.cc;
    header.summary.date = record.date;
    header.summary.has_attachments = record.has_attachments;
    return header;
}

// Runs `work` while another thread keeps asking for the store lock with an empty step; returns the
// longest wait, which is about the longest hold of the lock by `work`.
template <class Work>
double longest_lock_wait_ms(const SharedStore& shared, Work&& work) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread probe([&] {
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            (void)with_cache(shared, [](Connection&) -> std::expected<void, StoreError> { return {}; });
            longest = std::max(longest,
                               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    });
    work();
    done = true;
    probe.join();
    return longest;
}

// The batch as the sync engine stores it: with_cache_store_headers (groups of headers in one
// transaction each, with the address-book harvest), while a probe measures the longest lock hold.
void BM_StoreHeaderBatchGrouped(benchmark::State& state) {
    const auto records = new_headers(template_store(), 0, batch_size, batch_seed);
    std::vector<core::FetchedHeader> batch;
    for (const HeaderRecord& record : records) batch.push_back(fetched(record));
    const std::int64_t folder = template_store().folders.front().id;
    std::optional<SharedStore> shared;
    double longest_hold = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shared.reset();
        shared.emplace(open_work_copy("header-batch.db"));
        const Account account = find_account(*shared, template_store().folders.front().account).value();
        state.ResumeTiming();
        longest_hold = std::max(longest_hold, longest_lock_wait_ms(*shared, [&] {
            (void)with_cache_store_headers(*shared, batch, account, folder, false, true).value();
        }));
    }
    state.counters["headers/s"] =
        benchmark::Counter(static_cast<double>(batch_size), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["longest_hold_ms"] = longest_hold;
}
BENCHMARK(BM_StoreHeaderBatchGrouped)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The big inbox's UIDs with their flags, in UID order.
std::vector<UidFlags> folder_flags(const SharedStore& shared, std::int64_t folder) {
    return with_cache(shared, [&](Connection& c) -> std::expected<std::vector<UidFlags>, StoreError> {
               auto statement = bound_statement(c, Prepare::once,
                                                "SELECT uid, flags FROM messages WHERE folder_id = ?1 ORDER BY uid", folder);
               if (!statement) return std::unexpected(std::move(statement.error()));
               std::vector<UidFlags> flags;
               auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
                   flags.push_back({row.uint32(0), MessageFlags::from_bits(row.int64(1))});
                   return {};
               });
               if (!done) return std::unexpected(std::move(done.error()));
               return flags;
           })
        .value();
}

// The flag refresh of the 100,000-message inbox as the sync engine runs it, with the longest lock
// hold: every hundredth message changes its seen flag, the next round changes it back.
void BM_FlagRefresh(benchmark::State& state) {
    const SharedStore shared(open_work_copy("flags.db"));
    const std::int64_t folder = template_store().folders.front().id;
    const std::vector<UidFlags> current = folder_flags(shared, folder);
    std::vector<UidFlags> changed = current;
    for (std::size_t i = 0; i < changed.size(); i += 100) changed[i].flags.seen = !changed[i].flags.seen;
    bool flip = true;
    double longest_hold = 0;
    for (auto _ : state) {
        longest_hold = std::max(longest_hold, longest_lock_wait_ms(shared, [&] {
            (void)with_cache_update_flags_by_uid(shared, folder, flip ? changed : current).value();
        }));
        flip = !flip;
    }
    state.counters["uids"] = static_cast<double>(current.size());
    state.counters["longest_hold_ms"] = longest_hold;
}
BENCHMARK(BM_FlagRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every 50th message of the inbox (2,000) vanished from the server and is removed, with the
// longest lock hold.
void BM_RemoveVanished(benchmark::State& state) {
    const std::int64_t folder = template_store().folders.front().id;
    std::optional<SharedStore> shared;
    std::vector<std::uint32_t> vanished;
    double longest_hold = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shared.reset();
        shared.emplace(open_work_copy("vanished.db"));
        if (vanished.empty()) {
            const std::vector<UidFlags> all = folder_flags(*shared, folder);
            for (std::size_t i = 0; i < all.size(); i += 50) vanished.push_back(all[i].uid);
        }
        state.ResumeTiming();
        longest_hold = std::max(longest_hold, longest_lock_wait_ms(*shared, [&] {
            (void)with_cache_delete_message_by_uid(*shared, folder, vanished).value();
        }));
    }
    state.counters["uids"] = static_cast<double>(vanished.size());
    state.counters["longest_hold_ms"] = longest_hold;
}
BENCHMARK(BM_RemoveVanished)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void print_plan(Connection& connection, const char* title, const std::string& sql) {
    std::printf("%s\n  %s\n", title, sql.c_str());
    auto plan = checked(connection.prepare("EXPLAIN QUERY PLAN " + sql), "explain");
    checked(for_each_row(plan, [&](Row& row) -> std::expected<void, StoreError> {
                std::printf("    %s\n", row.text(3).c_str());
                return {};
            }),
            "explain");
}

void print_query_plans() {
    Connection connection = open_work_copy("plans.db");
    const char* lookup = "SELECT id FROM messages WHERE folder_id=?1 AND uid=?2";
    const char* by_message_id =
        "SELECT thread_id FROM messages WHERE account_id=?1 AND message_id=?2 AND thread_id IS NOT NULL LIMIT 1";
    const char* by_reply =
        "SELECT thread_id FROM messages WHERE account_id=?1 AND (in_reply_to=?2 OR message_id=?2) AND thread_id IS NOT "
        "NULL LIMIT 1";
    const char* adopt = "UPDATE messages SET thread_id=?1 WHERE account_id=?2 AND in_reply_to=?3 AND thread_id IS NOT ?1";
    const char* flags = "UPDATE messages SET flags=?3 WHERE folder_id=?1 AND uid=?2 AND flags<>?3";
    std::printf("Query plans of the hot statements (%u messages)\n", large_store.messages);
    print_plan(connection, "header known?", lookup);
    print_plan(connection, "thread of a referenced message", by_message_id);
    print_plan(connection, "thread of a reply or copy", by_reply);
    print_plan(connection, "adopt direct replies", adopt);
    print_plan(connection, "flag refresh", flags);
    drop_reply_index(connection);
    print_plan(connection, "thread of a reply or copy, without the In-Reply-To index", by_reply);
    print_plan(connection, "adopt direct replies, without the In-Reply-To index", adopt);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace
}  // namespace ombrelin::store::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ombrelin::store::bench::print_query_plans();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
