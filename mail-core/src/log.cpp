/*
 * Routes log records through one process-wide sink and filter, and either can be replaced while
 * the program runs. log copies both shared pointers under the mutex, then runs the filter and the
 * sink outside it. set_log_sink and set_log_filter swap in a new function and hand back the old
 * one. An empty function puts back the spdlog sink or the info-level filter. LogCapture installs a
 * sink that copies each record into state it shares with the sink, and its destructor restores the
 * sink that was there before.
 */
#include "mail_core/log.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace ombrelin::core {

namespace {

// The record is formatted once and passed on at the matching spdlog level; a level outside the
// five cases writes nothing.
void spdlog_sink(const LogRecord& record) {
    const std::string line = format_log_line(record);
    switch (record.level) {
    case LogLevel::error: spdlog::error("{}", line); break;
    case LogLevel::warn: spdlog::warn("{}", line); break;
    case LogLevel::info: spdlog::info("{}", line); break;
    case LogLevel::debug: spdlog::debug("{}", line); break;
    case LogLevel::trace: spdlog::trace("{}", line); break;
    }
}

// Info and above.
bool default_filter(LogLevel level, std::string_view) {
    // The comparison keeps "info and above" only while more severe levels have lower enumerator
    // values than info.
    return static_cast<int>(level) <= static_cast<int>(LogLevel::info);
}

// The installed sink and filter. Records are written outside the lock, from a copy, so a slow
// sink never holds up a thread that replaces it.
struct Facade {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink = std::make_shared<const LogSink>(spdlog_sink);
    std::shared_ptr<const LogFilter> filter = std::make_shared<const LogFilter>(default_filter);
};

Facade& facade() {
    // A function-local static is constructed on first use, once, even when several threads log at
    // the same moment.
    static Facade instance;
    return instance;
}

}  // namespace

void log(LogLevel level, std::string_view target, std::string_view message, std::initializer_list<LogField> fields) {
    std::shared_ptr<const LogSink> sink;
    std::shared_ptr<const LogFilter> filter;
    {
        std::lock_guard lock(facade().mutex);
        sink = facade().sink;
        filter = facade().filter;
    }
    if (!(*filter)(level, target)) return;
    // The record only views the caller's target, message and fields, which live for this call
    // alone, so a sink that keeps a record must copy it.
    const LogRecord record{level, target, message, std::span<const LogField>(fields.begin(), fields.size())};
    (*sink)(record);
}

LogSink set_log_sink(LogSink sink) {
    // An empty function never reaches the facade, because log calls the installed sink without
    // checking it.
    if (!sink) sink = spdlog_sink;
    auto replacement = std::make_shared<const LogSink>(std::move(sink));
    std::lock_guard lock(facade().mutex);
    // A log call that already copied the old pointer keeps that sink alive and finishes with it.
    LogSink previous = *facade().sink;
    facade().sink = std::move(replacement);
    return previous;
}

LogFilter set_log_filter(LogFilter filter) {
    if (!filter) filter = default_filter;
    auto replacement = std::make_shared<const LogFilter>(std::move(filter));
    std::lock_guard lock(facade().mutex);
    LogFilter previous = *facade().filter;
    facade().filter = std::move(replacement);
    return previous;
}

std::string_view to_string(LogLevel level) {
    switch (level) {
    case LogLevel::error: return "error";
    case LogLevel::warn: return "warn";
    case LogLevel::info: return "info";
    case LogLevel::debug: return "debug";
    case LogLevel::trace: return "trace";
    }
    // Reached only for a value that is none of the five enumerators.
    return "info";
}

std::string format_log_line(const LogRecord& record) {
    std::string line;
    line.append(record.target).append(": ").append(record.message);
    // For example, target "imap", message "connected" and field host=a give "imap: connected
    // host=a"; values are neither quoted nor escaped.
    for (const LogField& field : record.fields) line.append(" ").append(field.name).append("=").append(field.value);
    return line;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<KeptLogRecord> records;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    // The lambda holds its own shared pointer to the state, so the state outlives the capture
    // while a log call still runs this sink.
    previous_ = set_log_sink([state = state_](const LogRecord& record) {
        // Copies are made before locking, because the record's views end with the log call, and
        // the lock covers only the push.
        KeptLogRecord kept{record.level, std::string(record.target), std::string(record.message),
                           std::vector<LogField>(record.fields.begin(), record.fields.end())};
        std::lock_guard lock(state->mutex);
        state->records.push_back(std::move(kept));
    });
}

// Captures nest correctly when they end in the reverse order of their creation.
LogCapture::~LogCapture() { set_log_sink(std::move(previous_)); }

std::vector<KeptLogRecord> LogCapture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

}  // namespace ombrelin::core
