#pragma once
// The application's log output: which records pass (a directive from SPDLOG_LEVEL, or the
// default) and one console writer on standard output with UTC time stamps, coloured unless
// NO_COLOR holds a value. There is no log file unless a test run asks for one.
//
// A directive is a comma-separated list of entries, each `level` (every target) or
// `target=level`, with the levels trace, debug, info, warn, error and off. A target covers the
// targets below it on `::` boundaries ("mail_proto" covers "mail_proto::imap"); the longest
// matching target wins; without a global entry only errors pass.

#include <mail_core/log.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::app {

// Info and above, except the IMAP client, the TLS layer and the two HTTP layers at warn.
inline constexpr std::string_view default_log_directive =
    "info,mail_proto::imap=warn,mail_proto::tls=warn,http::proto=warn,http::client=warn";

class LogDirective {
public:
    // None when any entry is malformed. An empty (or blank) text is a directive without entries.
    static std::optional<LogDirective> parse(std::string_view text);

    bool enabled(core::LogLevel level, std::string_view target) const;

private:
    struct Entry {
        std::string target;
        std::optional<core::LogLevel> level;  // none: off
    };
    std::optional<core::LogLevel> global_ = core::LogLevel::error;
    std::vector<Entry> targets_;
};

struct LogEnvironment {
    std::optional<std::string> directive;  // SPDLOG_LEVEL
    std::optional<std::string> no_color;   // NO_COLOR

    static LogEnvironment from_process();
};

// The environment's directive; the default when it is absent, not UTF-8 or malformed.
LogDirective log_directive_from(const LogEnvironment& environment);
// Colour escapes are written unless NO_COLOR holds a non-empty UTF-8 text, terminal or not.
bool log_colour_from(const LogEnvironment& environment);

// Installs the filter and the console writer for the whole process; false, with nothing
// changed, when they were installed before. With `copy_file`, every line also goes to that file
// (the program's testing aid --log-file: under a driver, standard output is the driver's).
bool install_logging(const LogEnvironment& environment, const std::filesystem::path& copy_file = {});

}  // namespace ombrelin::app
