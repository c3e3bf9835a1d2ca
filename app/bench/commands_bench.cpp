// The mail commands through the dispatcher beside the work they wrap, with start-up's allocator
// settings:
//   - open_message of a stored 1 MB HTML newsletter (store, sanitise, wrap, JSON answer) beside
//     sanitize_html plus wrap_document alone, and of a 1 MB message with attachments and an
//     inline image (raw source read, parsed again, the image as Base64); peak_per_input is the
//     peak of heap bytes in use during one call divided by the message's size;
//   - messages (unified, the 100,000-message inbox, a tag; first and 50th page) and search (a
//     rare and a common word) on the generated 200,000-message store beside the store call alone.
//
//   ./dev bench commands_bench [--benchmark_filter=...]
// The store is made on first use in $OMBRELIN_BENCH_DIR (default data/ beside the program) and
// shared with store_bench.

#include "allocation_peak.hpp"
#include "sample_mail.hpp"
#include "store_generator.hpp"

#include "app/allocator.hpp"
#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/message.hpp>
#include <mail_render/document.hpp>
#include <mail_render/sanitize.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/messages.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/runtime.hpp>

#include <ombrelin_testing/temp_dir.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

namespace ombrelin::app {
namespace {

// An engine and the program's handlers over a store file, answering through the dispatcher.
class Commands {
public:
    // Opens the store file, builds a sync engine over it on the runtime's executor with secrets
    // kept in memory, and registers an AppState holding that engine, so the handlers reach the
    // same store as store(). If the store cannot be opened, the constructor throws with the
    // store's display text.
    explicit Commands(const std::filesystem::path& store_file) {
        auto connection = store::open_store(store_file);
        if (!connection) throw std::runtime_error(store::display_text(connection.error()));
        sync::EngineOptions options;
        options.executor = runtime_.executor();
        engine_ = sync::new_sync_engine(std::move(*connection),
                                        std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>()),
                                        options);
        auto state = std::make_shared<AppState>();
        state->engine = engine_;
        app_.manage(std::move(state));
    }
    // The destructor body runs before any member is destroyed, so the runtime's threads stop while
    // the engine and the app still exist.
    ~Commands() { runtime_.stop(); }

    // Sends the command through the dispatcher synchronously; a failed answer becomes an exception
    // whose text starts with the command name, so a benchmark stops instead of timing error
    // replies.
    std::string call(const std::string& command, const std::string& payload) {
        auto answer = call_command(app_, command, payload);
        if (!answer) throw std::runtime_error(command + ": " + answer.error());
        return std::move(*answer);
    }
    // Gives direct access to the engine's store, used to fill it and to time store calls without
    // the dispatcher.
    const store::SharedStore& store() const { return engine_->store(); }

private:
    // Declared before app_, so it is constructed first; app_'s initializer takes its executor.
    sync::Runtime runtime_{4};
    std::shared_ptr<sync::SyncEngine> engine_;
    App app_{app_command_handlers(), runtime_.executor()};
};

// Runs the work one more time, outside the timed loop, and divides the peak of heap bytes in use
// by the input size: a 3 MiB peak while opening a 1 MiB message reports 3.
void set_peak(benchmark::State& state, std::size_t input_size, const std::function<void()>& work) {
    state.counters["peak_per_input"] =
        static_cast<double>(bench::peak_allocation(work)) / static_cast<double>(input_size);
}

// ---- Opening ----------------------------------------------------------------------------------

constexpr std::size_t message_size = std::size_t{1} << 20;

// Prepends a minimal header block with CRLF line ends and a blank line before the body, so the
// stored message is the HTML plus these headers; open_newsletter therefore relates its peak to the
// whole mail but its byte rate to the HTML alone.
std::string html_mail(const std::string& html) {
    return "From: News <news@example.org>\r\nTo: anna@example.org\r\nSubject: Neuigkeiten\r\n"
           "Message-ID: <n@example.org>\r\nDate: Wed, 1 May 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" + html;
}

// Members are initialised in declaration order, so the temporary directory and both test messages
// exist before the constructor body creates the store inside that directory.
struct OpeningStore {
    ombrelin::testing::TempDir dir{"ombrelin-commands-bench"};
    std::string newsletter = bench::newsletter_html(message_size);
    std::string newsletter_mail = html_mail(newsletter);
    std::string attachments_mail = bench::message_with_attachments(message_size);
    std::int64_t newsletter_id = 0;
    std::int64_t attachments_id = 0;
    std::unique_ptr<Commands> commands;

    OpeningStore() {
        commands = std::make_unique<Commands>(dir / "ombrelin.db");
        store::Account account;
        account.id = core::new_id();
        account.address = core::Address{std::nullopt, "anna@example.org"};
        account.username = "anna";
        // The account is written first and an error returns early, so no folder is created without
        // its account; on success the result is the new folder's id.
        auto folder = store::with_cache(commands->store(), [&](store::Connection& c) -> std::expected<std::int64_t, store::StoreError> {
            if (auto done = store::upsert_account(c, account); !done) return std::unexpected(done.error());
            return store::upsert_folder(c, account.id, "INBOX", "INBOX", core::FolderRole::inbox);
        });
        if (!folder) throw std::runtime_error(core::fmt_core_error(folder.error()));
        newsletter_id = store_message(account, *folder, 1, newsletter_mail);
        attachments_id = store_message(account, *folder, 2, attachments_mail);
    }

    // Fills the header row from the parsed raw text (a missing date becomes the epoch), writes it
    // to obtain the message id, and only then stores the raw bytes as that message's body, because
    // the body is stored under that id.
    std::int64_t store_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                               const std::string& raw) {
        store::HeaderRecord record;
        record.account_id = account.id;
        record.folder_id = folder;
        record.uid = uid;
        const core::HeaderSummary summary = core::parse_summary(raw);
        record.subject = summary.subject;
        record.from = summary.from;
        record.date = summary.date.value_or(std::chrono::sys_seconds{});
        auto id = store::with_cache(commands->store(), [&](store::Connection& c) { return store::upsert_headers(c, record); });
        if (!id) throw std::runtime_error(core::fmt_core_error(id.error()));
        // A byte view of the string's storage, without copying the message.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
        if (auto stored = store::store_fetched_body(commands->store(), *id, bytes); !stored) {
            throw std::runtime_error(core::fmt_core_error(stored.error()));
        }
        return *id;
    }

    static std::string open_payload(std::int64_t id) {
        return R"({"id": )" + std::to_string(id) + R"(, "allowRemoteOnce": false})";
    }
};

// A function-local static: the first benchmark that needs it builds the store, outside its timed
// loop, and the later ones reuse it; a filter that runs none of them skips the setup.
OpeningStore& opening() {
    static OpeningStore shared;
    return shared;
}

void open_newsletter(benchmark::State& state) {
    auto& o = opening();
    const std::string payload = OpeningStore::open_payload(o.newsletter_id);
    for (auto _ : state) benchmark::DoNotOptimize(o.commands->call("open_message", payload));
    // The byte rate counts the HTML only, so it compares directly with
    // sanitize_and_wrap_newsletter.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(o.newsletter.size()));
    set_peak(state, o.newsletter_mail.size(), [&] { benchmark::DoNotOptimize(o.commands->call("open_message", payload)); });
}
BENCHMARK(open_newsletter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rendering work of open_message without the store, the dispatcher or JSON, with default
// sanitising options, so the difference between the two shows the cost of everything around it.
void sanitize_and_wrap_newsletter(benchmark::State& state) {
    auto& o = opening();
    const render::SanitizeOptions options;
    const auto work = [&] {
        auto clean = render::sanitize_html(o.newsletter, options);
        benchmark::DoNotOptimize(render::wrap_document(clean.html, false));
    };
    for (auto _ : state) work();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(o.newsletter.size()));
    set_peak(state, o.newsletter.size(), work);
}
BENCHMARK(sanitize_and_wrap_newsletter)->Unit(benchmark::kMillisecond)->UseRealTime();

void open_with_attachments(benchmark::State& state) {
    auto& o = opening();
    const std::string payload = OpeningStore::open_payload(o.attachments_id);
    for (auto _ : state) benchmark::DoNotOptimize(o.commands->call("open_message", payload));
    // Here the byte rate and the peak both refer to the whole raw message, since the attachments
    // are part of what is read and parsed.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(o.attachments_mail.size()));
    set_peak(state, o.attachments_mail.size(),
             [&] { benchmark::DoNotOptimize(o.commands->call("open_message", payload)); });
}
BENCHMARK(open_with_attachments)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Lists and search on the large store ---------------------------------------------------------

struct LargeStore {
    // Resolves the data directory once: OMBRELIN_BENCH_DIR if set, otherwise a data directory
    // beside the executable, found through /proc/self/exe, which exists on Linux only.
    store::bench::GeneratedStore generated = [] {
        const char* dir = std::getenv("OMBRELIN_BENCH_DIR");
        return store::bench::generated_store(dir != nullptr ? std::filesystem::path(dir)
                                                            : std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                                                  "data");
    }();
    // Declared after generated, so the store path exists before the engine opens it.
    Commands commands{generated.path};

    core::Scope scope(std::int64_t kind) const {
        // Any kind other than 0 or 1 chooses the tag scope.
        if (kind == 0) return core::Scope::unified();
        if (kind == 1) return core::Scope::folder(generated.big_inbox);
        return core::Scope::tag(generated.big_tag);
    }
    static std::string scope_json(const core::Scope& scope) { return core::write_json(scope); }

    // The bound of page `page` (counted from 1): before the last date of the page before it.
    std::optional<std::chrono::sys_seconds> bound(const core::Scope& scope, std::int64_t page) const {
        // Page 1 needs no bound, so the loop does not run and the result is empty. For page 3, the
        // first pass lists from the top and keeps the last row's date d1, the second lists rows
        // before d1 and keeps d2, and d2 is returned. An error or an empty page throws, since the
        // requested page would not exist.
        std::optional<std::chrono::sys_seconds> before;
        for (std::int64_t i = 1; i < page; ++i) {
            auto rows = store::with_cache_list_messages(commands.store(), scope, core::MessageFilter::all, before);
            if (!rows || rows->empty()) throw std::runtime_error("the store has fewer pages");
            before = rows->back().date;
        }
        return before;
    }
};

// Built lazily like opening(), so the generated store is opened only when a benchmark that needs
// it runs.
LargeStore& large() {
    static LargeStore shared;
    return shared;
}

const char* scope_names[] = {"unified", "inbox", "tag"};

// Page 1 leaves the key out; otherwise the formatted time is JSON-quoted and follows a comma, e.g.
// `, "before": "<time>"`, spliced before the closing brace of the payload.
std::string bound_text(const std::optional<std::chrono::sys_seconds>& before) {
    if (!before) return "";
    return R"(, "before": )" + nlohmann::json(core::format_utc_time(core::UtcTime{before->time_since_epoch().count(), 0})).dump();
}

// Arguments: scope (0 unified, 1 the big inbox, 2 a tag), page (1 or 50).
void messages_via_dispatcher(benchmark::State& state) {
    auto& l = large();
    const core::Scope scope = l.scope(state.range(0));
    // Paging to the bound happens before the timed loop, so the 49 list calls needed for page 50
    // are not measured.
    const auto before = l.bound(scope, state.range(1));
    const std::string payload =
        R"({"scope": )" + LargeStore::scope_json(scope) + R"(, "filter": "all")" + bound_text(before) + "}";
    for (auto _ : state) benchmark::DoNotOptimize(l.commands.call("messages", payload));
    state.SetLabel(std::string(scope_names[state.range(0)]) + " page " + std::to_string(state.range(1)));
}
// Every scope with every page: 3 x 2 = 6 runs.
BENCHMARK(messages_via_dispatcher)->ArgsProduct({{0, 1, 2}, {1, 50}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same list call with the same scope and bound but without the dispatcher and JSON, so the
// difference from messages_via_dispatcher is their cost.
void messages_store_alone(benchmark::State& state) {
    auto& l = large();
    const core::Scope scope = l.scope(state.range(0));
    const auto before = l.bound(scope, state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::with_cache_list_messages(l.commands.store(), scope, core::MessageFilter::all, before));
    }
    state.SetLabel(std::string(scope_names[state.range(0)]) + " page " + std::to_string(state.range(1)));
}
BENCHMARK(messages_store_alone)->ArgsProduct({{0, 1, 2}, {1, 50}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Index 0 is the rare word and index 1 the common word; both search benchmarks use the same table.
const char* words[] = {store::bench::rare_word, store::bench::common_word};

void search_via_dispatcher(benchmark::State& state) {
    auto& l = large();
    // Dumping through nlohmann::json quotes and escapes the word, so any word yields valid JSON.
    const std::string payload = R"({"query": )" + nlohmann::json(words[state.range(0)]).dump() + "}";
    for (auto _ : state) benchmark::DoNotOptimize(l.commands.call("search", payload));
    state.SetLabel(words[state.range(0)]);
}
BENCHMARK(search_via_dispatcher)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void search_store_alone(benchmark::State& state) {
    auto& l = large();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::with_cache_search_messages(l.commands.store(), words[state.range(0)], std::nullopt));
    }
    state.SetLabel(words[state.range(0)]);
}
BENCHMARK(search_store_alone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace ombrelin::app

// Configures the allocator before any benchmark runs, so the stores built on first use and every
// timed call see start-up's settings; an unknown argument ends the run with status 1.
int main(int argc, char** argv) {
    ombrelin::app::configure_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
