// The cost of answering large commands through the dispatcher, with glibc's allocator at its
// defaults and with start-up's thresholds, beside writing the same JSON alone.
//
// Each configuration runs in a forked child of its own, because glibc raises its mmap threshold
// after the first large free and would carry that over from one configuration to the next. In
// every child, large answers (a 100-row message page and a sidebar of 10 accounts with 50
// folders each, answered inline; a 100-event page answered as a task) alternate with small ones,
// as in real use. Latency is from the call to the reply, per answer; percentiles of each kind.
//
//   ./dev bench dispatch_bench [iterations]

#include "bridge_pages.hpp"

#include "app/allocator.hpp"
#include "app/dispatcher.hpp"
#include "app_bridge/record_writers.hpp"

#include <mail_core/json_writer.hpp>
#include <mail_sync/runtime.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// The values the handlers answer with: copied from the templates before each call, outside the
// measured time, and moved out by the handler, so that the handler itself costs nothing.
struct Pages {
    std::vector<store::MessageSummary> messages_template = bench::messages_page(100);
    store::SidebarData sidebar_template = bench::sidebar(10, 50);
    std::vector<core::Event> events_template = bench::events_page(100);
    std::vector<store::Tag> tags_template = std::vector<store::Tag>(3, store::Tag{1, "Rechnung", "#c00", "$label1", 4, 1});

    std::vector<store::MessageSummary> messages;
    store::SidebarData sidebar;
    std::vector<core::Event> events;
    std::vector<store::Tag> tags;
};

boost::asio::awaitable<command::Events::Outcome> events_answer(std::vector<core::Event> events) {
    co_return events;
}
boost::asio::awaitable<command::Archive::Outcome> nothing() { co_return command::Archive::Outcome(); }

CommandHandlers page_handlers(Pages& pages) {
    CommandHandlers handlers;
    handlers.set<command::Messages>([&pages](AppState&, core::Scope, core::MessageFilter, std::optional<core::UtcTime>) {
        return command::Messages::Outcome(std::move(pages.messages));
    });
    handlers.set<command::Sidebar>([&pages](AppState&) { return command::Sidebar::Outcome(std::move(pages.sidebar)); });
    handlers.set<command::Tags>([&pages](AppState&) { return command::Tags::Outcome(std::move(pages.tags)); });
    handlers.set<command::OAuthCancel>([](AppState&) { return command::OAuthCancel::Outcome(); });
    handlers.set<command::Events>([&pages](std::shared_ptr<AppState>, core::UtcTime, core::UtcTime) {
        return events_answer(std::move(pages.events));
    });
    handlers.set<command::Archive>([](std::shared_ptr<AppState>, std::vector<std::int64_t>) { return nothing(); });
    return handlers;
}

// One call through invoke_command, from the call to the reply (which a task gives on a runtime
// thread); waits for the reply either way.
double timed_call(App& app, const char* command, const char* payload) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Clock::time_point> at;
    const auto start = Clock::now();
    invoke_command(app, Invocation{command, payload, [&](InvocationAnswer answer) {
                                       const auto now = Clock::now();
                                       if (!answer) std::abort();
                                       std::lock_guard lock(mutex);
                                       at = now;
                                       answered.notify_one();
                                   }});
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return at.has_value(); });
    return Micros(*at - start).count();
}

template <class T>
double timed_write(const T& value) {
    const auto start = Clock::now();
    {
        auto text = core::write_json(value);
        if (text.empty()) std::abort();
    }
    return Micros(Clock::now() - start).count();
}

long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

struct Samples {
    std::map<std::string, std::vector<double>> by_kind;
    void add(const std::string& kind, double micros) { by_kind[kind].push_back(micros); }
};

std::string report(Samples& samples) {
    std::ostringstream out;
    for (auto& [kind, values] : samples.by_kind) {
        std::sort(values.begin(), values.end());
        const auto at = [&](double share) { return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))]; };
        char line[200];
        std::snprintf(line, sizeof line, "  %-22s p50 %8.1f us   p99 %8.1f us\n", kind.c_str(), at(0.5), at(0.99));
        out << line;
    }
    out << "  RSS after the answers " << status_kib("VmRSS") << " KiB, peak " << status_kib("VmHWM") << " KiB\n";
    return out.str();
}

// Answers through the dispatcher; 6 answers per iteration.
std::string run_dispatch(int iterations) {
    Pages pages;
    sync::Runtime runtime(2);
    App app(page_handlers(pages), runtime.executor());
    app.manage(std::make_shared<AppState>());
    Samples samples;
    for (int i = 0; i < iterations; ++i) {
        pages.messages = pages.messages_template;
        samples.add("messages page, inline", timed_call(app, "messages", R"({"scope":{"kind":"unified"},"filter":"all"})"));
        samples.add("small, inline", timed_call(app, "oauth_cancel", "{}"));
        pages.sidebar = pages.sidebar_template;
        samples.add("sidebar, inline", timed_call(app, "sidebar", "{}"));
        samples.add("small, task", timed_call(app, "archive", R"({"ids":[1]})"));
        pages.events = pages.events_template;
        samples.add("events page, task",
                    timed_call(app, "events", R"({"start":"2024-05-01T00:00:00Z","end":"2024-06-01T00:00:00Z"})"));
        pages.tags = pages.tags_template;
        samples.add("small list, inline", timed_call(app, "tags", "{}"));
    }
    return report(samples);
}

// The same JSON written alone, in the same alternation, from fresh copies as the handlers get
// them (so that both see the same memory), each freed after it was written.
std::string run_writing(int iterations) {
    Pages pages;
    Samples samples;
    const std::string null_answer = "null";
    for (int i = 0; i < iterations; ++i) {
        pages.messages = pages.messages_template;
        samples.add("messages page", timed_write(pages.messages));
        pages.messages.clear();
        samples.add("small", timed_write(null_answer));
        pages.sidebar = pages.sidebar_template;
        samples.add("sidebar", timed_write(pages.sidebar));
        pages.sidebar = store::SidebarData();
        samples.add("small", timed_write(null_answer));
        pages.events = pages.events_template;
        samples.add("events page", timed_write(pages.events));
        pages.events.clear();
        pages.tags = pages.tags_template;
        samples.add("small list", timed_write(pages.tags));
        pages.tags.clear();
    }
    return report(samples);
}

struct Configuration {
    const char* name;
    bool thresholds;
    std::function<std::string(int)> run;
};

// Runs the configuration in a forked child and returns what it reported.
std::string in_child(const Configuration& configuration, int iterations) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (configuration.thresholds) configure_allocator();
        const std::string text = configuration.run(iterations);
        if (::write(fds[1], text.data(), text.size()) < 0) std::_Exit(1);
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

std::string load_average() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace
}  // namespace ombrelin::app

int main(int argc, char** argv) {
    using namespace ombrelin::app;
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("dispatch_bench: %d iterations of 6 answers each; mmap threshold %zu KiB, trim threshold %zu KiB\n",
                iterations, mmap_threshold_bytes >> 10, trim_threshold_bytes >> 10);
    const Configuration configurations[] = {
        {"through the dispatcher, glibc's defaults", false, run_dispatch},
        {"through the dispatcher, start-up's thresholds", true, run_dispatch},
        {"writing alone, glibc's defaults", false, run_writing},
        {"writing alone, start-up's thresholds", true, run_writing},
    };
    for (const Configuration& configuration : configurations) {
        std::printf("%s (load average %s)\n", configuration.name, load_average().c_str());
        std::fflush(stdout);
        std::printf("%s", in_child(configuration, iterations).c_str());
        std::fflush(stdout);
    }
    return 0;
}
