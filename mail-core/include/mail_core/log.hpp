#pragma once
// The one way every library writes a log line: a level, a target naming the component (such as
// "mail_sync" or "mail_sync::pim"), an English message, and named fields written after it.
//
// Records pass a filter (by default: info and above) and go to a sink (by default: spdlog's
// default logger, as "<target>: <message> name=value ..."). The application installs its own
// filter and output; tests install a sink that keeps the records.

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

// In falling severity; a filter that lets a level through lets every level above it through too.
enum class LogLevel { error, warn, info, debug, trace };

struct LogField {
    std::string name;
    std::string value;
    friend bool operator==(const LogField&, const LogField&) = default;
};

struct LogRecord {
    LogLevel level;
    std::string_view target;
    std::string_view message;
    std::span<const LogField> fields;
};

using LogSink = std::function<void(const LogRecord& record)>;
using LogFilter = std::function<bool(LogLevel level, std::string_view target)>;

// Writes one record when the filter lets it through. Safe from any thread; never fails.
void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields = {});

inline void log_error(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log(LogLevel::error, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log(LogLevel::warn, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log(LogLevel::info, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log(LogLevel::debug, target, message, fields);
}

// Replace the sink or the filter for the whole process and return the previous one; an empty
// function restores the default.
LogSink set_log_sink(LogSink sink);
LogFilter set_log_filter(LogFilter filter);

// "error", "warn", "info", "debug", "trace".
std::string_view to_string(LogLevel level);

// The default sink's line without the level: "<target>: <message>" and " name=value" per field.
std::string format_log_line(const LogRecord& record);

// A record as a test keeps it.
struct KeptLogRecord {
    LogLevel level;
    std::string target;
    std::string message;
    std::vector<LogField> fields;
    friend bool operator==(const KeptLogRecord&, const KeptLogRecord&) = default;
};

// Keeps every record written while it lives (for tests); the previous sink returns afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The records so far, in the order written.
    std::vector<KeptLogRecord> records() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    LogSink previous_;
};

}  // namespace ombrelin::core
