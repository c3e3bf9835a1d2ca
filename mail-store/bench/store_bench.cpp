// The read side of the store against a generated 200,000-message store, warm and right after
// reopening, plus the list latency while a header batch is stored on another thread. The list,
// sidebar and search cases also report page_reads, the pages a call read from the file: unlike their times,
// these do not change with the load of the machine, and after reopening each of them is a read
// into page-cache memory the process touches for the first time. Opening the store as start-up
// does (its page check included) is timed beside the page check alone.
//
//   build/bench/store_bench [--benchmark_filter=...]      (the store file is made on first use
//   in $OMBRELIN_BENCH_DIR, default data/ beside the program, and reused afterwards)
//   build/bench/store_bench --plans                          prints the hot statements' query plans
//   build/bench/store_bench --resident                       the resident memory of a fresh process
//   that opens the store and runs every list and search of the benchmark once

#include "store_generator.hpp"

#include "mail_store/address_book.hpp"
#include "mail_store/compound_access.hpp"
#include "mail_store/message_list.hpp"
#include "mail_store/migrate.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

namespace ombrelin::store::bench {
namespace {

using Clock = std::chrono::steady_clock;

const GeneratedStore& store_file() {
    static const GeneratedStore generated = [] {
        const char* dir = std::getenv("OMBRELIN_BENCH_DIR");
        return generated_store(dir != nullptr ? std::filesystem::path(dir)
                                              : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data");
    }();
    return generated;
}

Connection open_connection() {
    auto connection = open_store(store_file().path);
    if (!connection) throw std::runtime_error(display_text(connection.error()));
    return std::move(*connection);
}

Connection& warm_connection() {
    static Connection connection = open_connection();
    return connection;
}

core::Scope scope_of(std::int64_t kind) {
    switch (kind) {
        case 0: return core::Scope::folder(store_file().big_inbox);
        case 1: return core::Scope::unified();
        case 2: return core::Scope::flagged();
        case 3: return core::Scope::tag(store_file().big_tag);
        default: return core::Scope::tag(store_file().small_tag);
    }
}
const char* scope_name(std::int64_t kind) {
    static const char* names[] = {"folder", "unified", "flagged", "tag", "small_tag"};
    return names[kind];
}

// The cursor of page `page` (1-based): the date of the last message of the page before it.
std::optional<std::chrono::sys_seconds> cursor_for(Connection& connection, const core::Scope& scope,
                                                   core::MessageFilter filter, int page) {
    // A scope with fewer pages gives the cursor of its last page.
    std::optional<std::chrono::sys_seconds> before;
    for (int i = 1; i < page; ++i) {
        auto rows = list_messages(connection, scope, filter, before, 100);
        if (!rows) throw std::runtime_error(display_text(rows.error()));
        if (rows->size() < 100) break;
        auto next = list_messages(connection, scope, filter, rows->back().date, 100);
        if (!next || next->empty()) break;
        before = rows->back().date;
    }
    return before;
}

// The pages the connection read from the file since the last call: unlike the time, this does not
// depend on how busy the machine is.
int page_reads(Connection& connection) {
    int reads = 0;
    int highest = 0;
    sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_MISS, &reads, &highest, 1);
    return reads;
}

template <class T>
T must(std::expected<T, StoreError> result) {
    if (!result) throw std::runtime_error(display_text(result.error()));
    return std::move(*result);
}

// Arguments: scope kind, filter (0 all, 1 unread), page (1 or 50), reopened (0 warm, 1 reopened).
void BM_ListMessages(benchmark::State& state) {
    const core::Scope scope = scope_of(state.range(0));
    const auto filter = state.range(1) == 0 ? core::MessageFilter::all : core::MessageFilter::unread;
    const bool reopened = state.range(3) != 0;
    const auto before = cursor_for(warm_connection(), scope, filter, static_cast<int>(state.range(2)));
    state.SetLabel(std::string(scope_name(state.range(0))) + (filter == core::MessageFilter::all ? "/all" : "/unread") +
                   "/page" + std::to_string(state.range(2)) + (reopened ? "/reopened" : "/warm"));
    double reads = 0;
    for (auto _ : state) {
        if (reopened) {
            state.PauseTiming();
            Connection connection = open_connection();
            page_reads(connection);
            state.ResumeTiming();
            benchmark::DoNotOptimize(must(list_messages(connection, scope, filter, before, 100)));
            state.PauseTiming();
            reads += page_reads(connection);
            { Connection closing = std::move(connection); }
            state.ResumeTiming();
        } else {
            page_reads(warm_connection());
            benchmark::DoNotOptimize(must(list_messages(warm_connection(), scope, filter, before, 100)));
            reads += page_reads(warm_connection());
        }
    }
    state.counters["page_reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
}

void list_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t reopened : {0, 1}) {
        for (std::int64_t scope = 0; scope < 5; ++scope) {
            for (std::int64_t filter : {0, 1}) {
                for (std::int64_t page : {1, 50}) {
                    if (scope == 4 && page == 50) continue;  // the small tag has fewer pages
                    b->Args({scope, filter, page, reopened});
                }
            }
        }
    }
}
BENCHMARK(BM_ListMessages)->Apply(list_arguments)->Unit(benchmark::kMillisecond);

void BM_Sidebar(benchmark::State& state) {
    const bool reopened = state.range(0) != 0;
    state.SetLabel(reopened ? "reopened" : "warm");
    std::optional<SharedStore> shared;
    if (!reopened) shared.emplace(open_connection());
    const auto take_page_reads = [&] {
        return with_cache(*shared, [](Connection& c) -> std::expected<int, StoreError> { return page_reads(c); }).value();
    };
    double reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (reopened) shared.emplace(open_connection());
        take_page_reads();
        state.ResumeTiming();
        benchmark::DoNotOptimize(with_cache_sidebar(*shared).value());
        state.PauseTiming();
        reads += take_page_reads();
        state.ResumeTiming();
    }
    state.counters["page_reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Sidebar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const char* search_text(std::int64_t kind) {
    static const char* texts[] = {rare_word, common_word, "be", "projekt bericht köln"};
    return texts[kind];
}

void BM_Search(benchmark::State& state) {
    const char* text = search_text(state.range(0));
    const bool reopened = state.range(1) != 0;
    state.SetLabel(std::string(text) + (reopened ? "/reopened" : "/warm"));
    std::size_t hits = 0;
    double reads = 0;
    for (auto _ : state) {
        if (reopened) {
            state.PauseTiming();
            Connection connection = open_connection();
            page_reads(connection);
            state.ResumeTiming();
            hits = must(search_messages(connection, text, std::nullopt, 200)).size();
            state.PauseTiming();
            reads += page_reads(connection);
            state.ResumeTiming();
        } else {
            page_reads(warm_connection());
            hits = must(search_messages(warm_connection(), text, std::nullopt, 200)).size();
            reads += page_reads(warm_connection());
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["page_reads"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Search)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SuggestAddresses(benchmark::State& state) {
    static const char* texts[] = {"m", "mü", "mül", "p", "pe", "per"};
    const char* text = texts[state.range(0)];
    state.SetLabel(text);
    std::size_t hits = 0;
    for (auto _ : state) hits = must(suggest_addresses(warm_connection(), text, 8)).size();
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SuggestAddresses)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

core::FetchedHeader batch_header(std::uint32_t uid) {
    core::FetchedHeader header;
    header.uid = uid;
    header.size = 4000;
    header.summary.subject = "Batch Bericht " + std::to_string(uid);
    header.summary.message_id = "batch" + std::to_string(uid) + "@example.org";
    header.summary.from = core::Address{.name = "Batch Sender", .email = "sender" + std::to_string(uid % 50) + "@example.org"};
    header.summary.to = {core::Address{.name = std::nullopt, .email = "anna@example.org"}};
    header.summary.date = std::chrono::sys_seconds{std::chrono::seconds{1'733'100'000 + uid}};
    return header;
}

// One iteration: a 2,000-header batch stored on another thread while this thread keeps listing the
// big inbox. Reports the slowest list call and how long the batch held the lock.
void BM_ListWhileStoringHeaders(benchmark::State& state) {
    SharedStore shared(open_connection());
    const Account account = find_account(shared, store_file().accounts[0]).value();
    const FolderPath scratch{with_cache_upsert_folder(shared, account, {"Bench/Batch", "Batch", true, core::FolderRole::other}).value(), "Bench/Batch"};
    std::vector<core::FetchedHeader> headers;
    for (std::uint32_t uid = 1; uid <= 2000; ++uid) headers.push_back(batch_header(uid));
    double slowest_list = 0;
    double batch_hold = 0;
    std::size_t lists = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const auto start = Clock::now();
            (void)with_cache_store_headers(shared, headers, account, scratch.id, false, true).value();
            batch_hold = std::max(batch_hold, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            done = true;
        });
        while (!done) {
            const auto start = Clock::now();
            (void)with_cache_list_messages(shared, core::Scope::folder(store_file().big_inbox), core::MessageFilter::all,
                                           std::nullopt)
                .value();
            slowest_list = std::max(slowest_list, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++lists;
        }
        writer.join();
        state.PauseTiming();
        (void)with_cache_reset_folder(shared, scratch.id).value();
        state.ResumeTiming();
    }
    state.counters["slowest_list_ms"] = slowest_list;
    state.counters["batch_ms"] = batch_hold;
    state.counters["lists"] = static_cast<double>(lists);
}
BENCHMARK(BM_ListWhileStoringHeaders)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up's open of the store, which reads every page for damage before anything else, beside
// that page check alone on an open connection (without open's time budget). Argument: 0 with
// the file in the system's page cache, 1 with its pages dropped from it first, as after a
// reboot.
void evict_from_page_cache(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_OpenStore(benchmark::State& state) {
    const bool evicted = state.range(0) != 0;
    state.SetLabel(evicted ? "evicted" : "cached");
    store_file();  // generated on first use, outside the timing
    for (auto _ : state) {
        if (evicted) {
            state.PauseTiming();
            evict_from_page_cache(store_file().path);
            state.ResumeTiming();
        }
        Connection connection = open_connection();
        benchmark::DoNotOptimize(connection.handle());
    }
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(store_file().path)) / (1 << 20);
}
BENCHMARK(BM_OpenStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PageCheckAlone(benchmark::State& state) {
    const bool evicted = state.range(0) != 0;
    state.SetLabel(evicted ? "evicted" : "cached");
    Connection connection = open_connection();
    for (auto _ : state) {
        if (evicted) {
            state.PauseTiming();
            evict_from_page_cache(store_file().path);
            state.ResumeTiming();
        }
        auto check = connection.prepare("PRAGMA quick_check");
        if (!check) throw std::runtime_error(display_text(check.error()));
        auto stepped = check->step();
        if (!stepped || !*stepped || Row(*check).text(0) != "ok") throw std::runtime_error("the store is damaged");
    }
}
BENCHMARK(BM_PageCheckAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints EXPLAIN QUERY PLAN for every statement that the hot operations run.
int trace_statement(unsigned, void* context, void* statement, void*) {
    auto& seen = *static_cast<std::set<std::string>*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr) seen.insert(sql);
    return 0;
}

void print_plans() {
    Connection connection = open_connection();
    std::set<std::string> statements;
    sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, trace_statement, &statements);
    for (std::int64_t kind = 0; kind < 5; ++kind) {
        for (auto filter : {core::MessageFilter::all, core::MessageFilter::unread}) {
            (void)must(list_messages(connection, scope_of(kind), filter, cursor_for(connection, scope_of(kind), filter, 2), 100));
        }
    }
    for (std::int64_t kind = 0; kind < 4; ++kind) (void)must(search_messages(connection, search_text(kind), std::nullopt, 200));
    (void)must(suggest_addresses(connection, "mü", 8));
    (void)must(scope_count(connection, core::Scope::unified()));
    (void)must(scope_count(connection, core::Scope::flagged()));
    (void)must(list_folders(connection, store_file().accounts[0]));
    (void)must(outbox_count(connection));
    sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);
    for (const std::string& sql : statements) {
        if (sql.starts_with("PRAGMA")) continue;
        std::cout << sql << "\n";
        auto plan = connection.prepare("EXPLAIN QUERY PLAN " + sql);
        if (!plan) {
            std::cout << "  (no plan: " << display_text(plan.error()) << ")\n\n";
            continue;
        }
        for (;;) {
            auto stepped = plan->step();
            if (!stepped || !*stepped) break;
            Row row(*plan);
            const auto parent = row.int64(1);
            std::cout << "  " << (parent == 0 ? "" : "  ") << row.text(3) << "\n";
        }
        std::cout << "\n";
    }
}

// The resident set of this process in megabytes (now and at its peak), from the kernel's view.
std::pair<double, double> resident_megabytes() {
    std::ifstream status("/proc/self/status");
    double now = 0;
    double peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) now = std::stod(line.substr(6)) / 1024;
        if (line.starts_with("VmHWM:")) peak = std::stod(line.substr(6)) / 1024;
    }
    return {now, peak};
}

// The back end holding the store: opened once, every list (scopes, filters, pages 1 and 50) and
// every search of the benchmark run on it, then its resident memory.
void print_resident_memory() {
    store_file();  // generates the store on first use, before the process counts
    const auto before = resident_megabytes();
    {
        SharedStore shared(open_connection());
        (void)with_cache_sidebar(shared).value();
        (void)with_cache(shared, [](Connection& c) -> std::expected<void, StoreError> {
            for (std::int64_t kind = 0; kind < 5; ++kind) {
                for (auto filter : {core::MessageFilter::all, core::MessageFilter::unread}) {
                    for (int page : {1, 50}) {
                        (void)must(list_messages(c, scope_of(kind), filter, cursor_for(c, scope_of(kind), filter, page), 100));
                    }
                }
            }
            for (std::int64_t kind = 0; kind < 4; ++kind) (void)must(search_messages(c, search_text(kind), std::nullopt, 200));
            return {};
        }).value();
        const auto holding = resident_megabytes();
        std::cout << "resident before opening: " << before.first << " MB\n"
                  << "resident holding the store after the lists and searches: " << holding.first << " MB (peak "
                  << holding.second << " MB)\n";
    }
}

}  // namespace
}  // namespace ombrelin::store::bench

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plans") == 0) {
            ombrelin::store::bench::print_plans();
            return 0;
        }
        if (std::strcmp(argv[i], "--resident") == 0) {
            ombrelin::store::bench::print_resident_memory();
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
