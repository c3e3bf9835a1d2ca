/*
 * Installs process-wide logging. A directive (from SPDLOG_LEVEL, or default_log_directive) sets
 * which levels pass for each target. Each record that passes is formatted once and written to the
 * console and, when a path is given, to a log file kept private to the owner. LogDirective::parse
 * reads comma-separated entries: a bare level sets the global threshold, and target=level sets one
 * for a target and the targets below it. enabled uses the longest covering target entry, else the
 * global one. install_logging acts on its first call only.
 */
#include "app/logging.hpp"

#include <mail_core/unicode.hpp>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace ombrelin::app {

namespace {

// A level of nullopt stands for "off": nothing passes it.
struct LevelName {
    std::string_view name;
    std::optional<core::LogLevel> level;
};

// Names are matched exactly, so "INFO" or "Warn" make a directive invalid.
constexpr std::array<LevelName, 6> level_names{{
    {"trace", core::LogLevel::trace},
    {"debug", core::LogLevel::debug},
    {"info", core::LogLevel::info},
    {"warn", core::LogLevel::warn},
    {"error", core::LogLevel::error},
    {"off", std::nullopt},
}};

std::optional<LevelName> level_named(std::string_view name) {
    for (const LevelName& level : level_names) {
        if (level.name == name) return level;
    }
    return std::nullopt;
}

// Strips spaces and tabs only; text that is all blanks yields an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool is_word(std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

// Words of letters, digits and underscores joined by "::".
bool is_target(std::string_view target) {
    // "mail::imap" checks "mail", then "imap", and passes. "mail::" and "::mail" fail because one
    // of their parts is empty.
    for (;;) {
        const auto separator = target.find("::");
        if (!is_word(target.substr(0, separator))) return false;
        if (separator == std::string_view::npos) return true;
        target.remove_prefix(separator + 2);
    }
}

// Entry "mail" covers "mail" and "mail::imap" but not "mailbox"; a match must end at the target's
// end or at a "::".
bool covers(std::string_view entry, std::string_view target) {
    if (!target.starts_with(entry)) return false;
    return target.size() == entry.size() || target.substr(entry.size()).starts_with("::");
}

// A threshold of "off" blocks every level. Otherwise the level passes when its enum value is not
// above the threshold's.
bool passes(core::LogLevel level, std::optional<core::LogLevel> threshold) {
    return threshold && static_cast<int>(level) <= static_cast<int>(*threshold);
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

spdlog::level::level_enum spdlog_level(core::LogLevel level) {
    switch (level) {
        case core::LogLevel::error: return spdlog::level::err;
        case core::LogLevel::warn: return spdlog::level::warn;
        case core::LogLevel::info: return spdlog::level::info;
        case core::LogLevel::debug: return spdlog::level::debug;
        case core::LogLevel::trace: return spdlog::level::trace;
    }
    // Reached only for a value outside the listed enumerators.
    return spdlog::level::info;
}

// One line per record: UTC time stamp, level, then the facade's line.
std::shared_ptr<spdlog::logger> line_logger(std::string name, spdlog::sink_ptr sink, std::string_view level_pattern) {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), std::move(sink));
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ " + std::string(level_pattern) + " %v", spdlog::pattern_time_type::utc));
    // The directive has filtered already.
    logger->set_level(spdlog::level::trace);
    // Flushes after every record, so lines reach the sink even if the process ends abruptly.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

std::shared_ptr<spdlog::logger> console_logger(bool colour) {
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::always
                                                                             : spdlog::color_mode::never);
    // "%^" and "%$" mark the level name as the coloured part of the line.
    return line_logger("ombrelin", std::move(sink), "%^%l%$");
}

// Log lines carry addresses and subjects: the file is the owner's alone, created so before
// the first line and restricted so when it exists already. Only a regular file: a device named
// instead (/dev/null, a terminal) is shared by every user of the system, and its mode is theirs.
void make_private_file(const std::filesystem::path& file) {
    // The 0600 mode applies only when the file is created here. O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;  // the sink's own open then says why
    // The opened descriptor, not the name: the name may point elsewhere by the time it is looked at.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) (void)::fchmod(fd, 0600);
    ::close(fd);
}

// The copy in a file, without colour; none (and one line on standard error) when the file
// cannot be written.
std::shared_ptr<spdlog::logger> file_logger(const std::filesystem::path& file) {
    make_private_file(file);
    // The sink's second argument asks spdlog to truncate, so each install starts the file empty.
    // spdlog reports an open failure as spdlog_ex, which is caught so logging carries on to the
    // console only.
    try {
        return line_logger("ombrelin-file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true), "%l");
    } catch (const spdlog::spdlog_ex& failure) {
        std::fprintf(stderr, "cannot write the log file %s: %s\n", file.c_str(), failure.what());
        return nullptr;
    }
}

}  // namespace

// Blank text gives a default-constructed directive. Example: "info, mail::imap = trace" sets the
// global level to info and adds the target mail::imap at trace. A single bad entry rejects the
// whole string, including an empty entry from ",," or a trailing comma, since "" names no level.
std::optional<LogDirective> LogDirective::parse(std::string_view text) {
    LogDirective directive;
    if (trimmed(text).empty()) return directive;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string_view entry = trimmed(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            const auto level = level_named(entry);
            if (!level) return std::nullopt;
            // When several bare levels appear, the last one wins.
            directive.global_ = level->level;
        } else {
            const std::string_view target = trimmed(entry.substr(0, equals));
            const auto level = level_named(trimmed(entry.substr(equals + 1)));
            if (!level || !is_target(target)) return std::nullopt;
            directive.targets_.push_back(Entry{std::string(target), level->level});
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return directive;
}

// Example: with entries mail=warn and mail::imap=trace, target "mail::imap::idle" is covered by
// both, and the longer one, trace, decides. With no covering entry, the global threshold decides.
bool LogDirective::enabled(core::LogLevel level, std::string_view target) const {
    const Entry* best = nullptr;
    for (const Entry& entry : targets_) {
        // A later entry for the same target replaces an earlier one.
        if (covers(entry.target, target) && (!best || entry.target.size() >= best->target.size())) best = &entry;
    }
    return passes(level, best ? best->level : global_);
}

// Takes a snapshot of SPDLOG_LEVEL and NO_COLOR, so later changes to the environment are not seen.
LogEnvironment LogEnvironment::from_process() { return LogEnvironment{variable("SPDLOG_LEVEL"), variable("NO_COLOR")}; }

LogDirective log_directive_from(const LogEnvironment& environment) {
    // A directive that is not valid UTF-8, or does not parse, falls back to the default. The
    // dereference on the fallback relies on default_log_directive always parsing.
    if (environment.directive && core::is_valid_utf8(*environment.directive)) {
        if (auto directive = LogDirective::parse(*environment.directive)) return std::move(*directive);
    }
    return *LogDirective::parse(default_log_directive);
}

bool log_colour_from(const LogEnvironment& environment) {
    const auto& value = environment.no_color;
    // Colour is turned off only when NO_COLOR is set, non-empty and valid UTF-8; an empty NO_COLOR
    // leaves colour on.
    return !(value && !value->empty() && core::is_valid_utf8(*value));
}

bool install_logging(const LogEnvironment& environment, const std::filesystem::path& copy_file) {
    // exchange makes the first call the only one that installs, even when several threads race;
    // any later call returns false and changes nothing.
    static std::atomic<bool> installed = false;
    if (installed.exchange(true)) return false;
    core::set_log_filter([directive = log_directive_from(environment)](core::LogLevel level, std::string_view target) {
        return directive.enabled(level, target);
    });
    // An empty path means there is no file copy; a file that fails to open also leaves copy null.
    auto copy = copy_file.empty() ? nullptr : file_logger(copy_file);
    core::set_log_sink([logger = console_logger(log_colour_from(environment)), copy](const core::LogRecord& record) {
        // Formatted once, so the console and the file get the same text.
        const auto line = core::format_log_line(record);
        logger->log(spdlog_level(record.level), "{}", line);
        if (copy) copy->log(spdlog_level(record.level), "{}", line);
    });
    return true;
}

}  // namespace ombrelin::app
