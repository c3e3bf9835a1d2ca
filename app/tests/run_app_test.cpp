// run_app in a child process: exit statuses, fatal texts, the log filter from SPDLOG_LEVEL,
// colour from NO_COLOR and the mode of the log's copy in a file.

#include "app/run.hpp"

#include <ombrelin_testing/process.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

namespace fs = std::filesystem;
using ombrelin::testing::read_file;
using ombrelin::testing::RunResult;
using ombrelin::testing::TempDir;
using ombrelin::testing::write_file;

// An empty optional leaves the variable unset in the child, while an empty string sets it to "",
// and the tests treat these two cases differently.
struct Variables {
    std::optional<std::string> spdlog_level;
    std::optional<std::string> no_color;
};

class RunApp : public ::testing::Test {
protected:
    TempDir home{"ombrelin-run"};

    // Runs the probe through env so the child's environment is fixed. SPDLOG_LEVEL and NO_COLOR
    // are removed with -u and set again only when the case gives a value. HOME and both XDG
    // folders point into this test's temporary folder, so the store is created there. The mode and
    // any extra arguments follow the probe's path.
    RunResult run(const std::string& mode, const Variables& variables = {},
                  const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{"env", "-u", "SPDLOG_LEVEL", "-u", "NO_COLOR", "HOME=" + home.path().string(),
                                      "XDG_DATA_HOME=" + (home / "data").string(),
                                      "XDG_CONFIG_HOME=" + (home / "config").string()};
        if (variables.spdlog_level) argv.push_back("SPDLOG_LEVEL=" + *variables.spdlog_level);
        if (variables.no_color) argv.push_back("NO_COLOR=" + *variables.no_color);
        argv.push_back(OMBRELIN_RUN_PROBE);
        argv.push_back(mode);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ombrelin::testing::run_process(argv);
    }

    // A plain substring search over the captured output, so an expectation needs its text
    // somewhere but says nothing about its position relative to other text.
    static bool has(const RunResult& result, std::string_view text) {
        return result.output.find(text) != std::string::npos;
    }
};

TEST_F(RunApp, ANormalEndIsStatusZeroAfterTheCommandsWereAnswered) {
    const auto result = run("normal");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The four lines must appear together in this order, which pins the order in which run_app
    // drives the shell: link opener, dialogs, configuration, then run.
    EXPECT_TRUE(has(result, "link opener registered\ndialogs registered\nconfiguration built\nshell runs\n"))
        << result.output;
    // The probe passes an empty CommandHandlers, so its one sidebar command comes back as this
    // error answer.
    EXPECT_TRUE(has(result, "answer: Command sidebar has no handler")) << result.output;
    // The set-up hook used the XDG_DATA_HOME that run set, so the store file exists under the
    // temporary folder.
    EXPECT_TRUE(fs::exists(home / "data" / "app.ombrelin.desktop" / "ombrelin.db"));
}

TEST_F(RunApp, FatalStopsWriteTheirTextAndStatus) {
    // A folder where the store file goes makes the set-up hook fail in normal mode; the expected
    // text wraps the hook's own error in two prefixes.
    fs::create_directories(home / "data" / "app.ombrelin.desktop" / "ombrelin.db");
    const std::string broken_store = "Failed to setup app: error encountered during setup hook: cannot create " +
                                     (home / "data" / "app.ombrelin.desktop" / "ombrelin.db").string() +
                                     ": Is a directory\n";
    struct Case {
        std::string mode;
        int status;
        std::string line;
        bool shell_runs;
    };
    // The builder and thread failures stop before the shell runs. The builder failure ends with
    // status 101 and the others with 1. Only the start of each text is matched. The shell-fails
    // text is checked in AShellThatCannotRunEndsWithItsError.
    const Case cases[] = {
        {"builder-fails", 101,
         "building the generated shell configuration failed during creation: the window icon is missing\n", false},
        {"thread-fails", 1, "unable to create thread with 8MiB stack: ", false},
        {"shell-fails", 1, "", true},
        {"normal", 1, broken_store, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto result = run(c.mode);
        EXPECT_EQ(result.exit_code, c.status) << result.output;
        EXPECT_TRUE(has(result, c.line)) << result.output;
        EXPECT_EQ(has(result, "shell runs"), c.shell_runs) << result.output;
        // No case answers a command, because each failure comes before the probe sends its
        // command.
        EXPECT_FALSE(has(result, "answer:")) << result.output;
    }
}

TEST_F(RunApp, AShellThatCannotRunEndsWithItsError) {
    const auto result = run("shell-fails");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(has(result, "error while running Ombrelin: cannot open display :99\n")) << result.output;
}

// Which lines the log filter lets through.
TEST_F(RunApp, TheFilterDirectiveComesFromSpdlogLevelOrTheDefault) {
    // The vector gives every line the filter decides on, and shown is built in this order whatever
    // order the child wrote them in. The last two lines are logged by the app, not by the probe's
    // own log calls.
    const std::vector<std::string> all_lines{"sync debug line", "sync info line",  "imap debug line",
                                             "imap info line",  "imap warn line",  "http info line",
                                             "app error line",  "command answered", "commands without handler"};
    struct Case {
        std::optional<std::string> directive;
        std::vector<std::string> shown;
    };
    // The default lets through info from mail_sync, warnings from mail_proto::imap and errors, but
    // no debug line and no http info line. The next four cases show that an unknown level, an
    // empty part, a bare target or invalid UTF-8 makes the whole directive fall back to this
    // default.
    const std::vector<std::string> by_default{"sync info line", "imap warn line", "app error line",
                                              "commands without handler"};
    const Case cases[] = {
        {std::nullopt, by_default},
        {"info,mail_sync=loud", by_default},
        {"info,,mail_sync=debug", by_default},
        {"mail_sync", by_default},
        {std::string("info,\xC3(", 6), by_default},
        {"debug", all_lines},
        {"", {"app error line"}},
        {"warn,mail_sync=debug", {"sync debug line", "sync info line", "imap warn line", "app error line",
                                  "commands without handler"}},
        {"off,mail_proto=info,mail_proto::imap::x=trace, app=error", {"imap info line", "imap warn line",
                                                                      "app error line"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive.value_or("<absent>"));
        const auto result = run("normal", {c.directive, std::nullopt});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        std::vector<std::string> shown;
        for (const std::string& line : all_lines) {
            if (has(result, line)) shown.push_back(line);
        }
        EXPECT_EQ(shown, c.shown) << result.output;
    }
}

TEST_F(RunApp, LoggingInstalledBeforeStaysAsItWas) {
    // The probe installs logging at error before run_app, and SPDLOG_LEVEL=debug must not replace
    // it, so the info and warning lines stay out.
    const auto result = run("logged-before", {"debug", std::nullopt});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(has(result, "app error line")) << result.output;
    EXPECT_FALSE(has(result, "sync info line")) << result.output;
    EXPECT_FALSE(has(result, "commands without handler")) << result.output;
}

// All fields keep their zero values when stat fails, so a missing file reads as mode 0, not
// regular and not a device.
struct FileState {
    unsigned mode = 0;
    bool regular = false;
    bool null_device = false;  // a character device numbered as /dev/null
};

FileState state_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    // Only the kind and the device numbers are compared, so a node the test makes counts the same
    // as the system's own.
    const bool null_device = S_ISCHR(status.st_mode) && status.st_rdev == ::makedev(1, 3);
    return FileState{status.st_mode & 0777U, S_ISREG(status.st_mode), null_device};
}

// Makes what the log file's path names before the start; says why when this machine cannot.
using Prepare = std::optional<std::string> (*)(const fs::path& path);

std::optional<std::string> nothing(const fs::path&) { return std::nullopt; }

// The file is left with an earlier line and mode 0644, so the case shows that a readable file
// found at start is narrowed to 0600.
std::optional<std::string> readable_file(const fs::path& path) {
    write_file(path, "an earlier run's line\n");
    fs::permissions(path, fs::perms(0644));
    return std::nullopt;
}

// A node of its own with /dev/null's numbers, so that the test changes nothing outside its folder.
std::optional<std::string> null_device(const fs::path& path) {
    // Making a character device needs privileges; a refusal becomes the reason to skip instead of
    // a failure.
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        return "cannot make a device node here (needs root): " + std::string(std::strerror(errno));
    }
    // The umask narrowed the mode mknod was given.
    fs::permissions(path, fs::perms(0666));
    // Opening the node checks that the file system allows device nodes, so the case is skipped
    // rather than failed where it does not.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "the device node cannot be opened (a nodev file system?): " + std::string(std::strerror(errno));
    ::close(fd);
    return std::nullopt;
}

// Log lines carry addresses and subjects: the copy in a file is its owner's alone, whether the
// start creates it or finds it; a device named instead is the system's and keeps its mode.
TEST_F(RunApp, TheLogFileIsMadePrivateWhenItIsARegularFile) {
    struct Case {
        std::string name;
        Prepare prepare;
        FileState after;
    };
    const Case cases[] = {
        {"new-file", nothing, {0600, true, false}},
        {"readable-file", readable_file, {0600, true, false}},
        {"null-device", null_device, {0666, false, true}},
    };
    // Keeps only the last refusal; the remaining cases still run, and the test is marked skipped
    // at the end if any preparation was refused.
    std::optional<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / c.name;
        if (const auto refused = c.prepare(file)) {
            skipped = c.name + ": " + *refused;
            continue;
        }
        const auto result = run("log-file", {}, {file.string()});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(has(result, "app error line")) << result.output;
        const FileState after = state_of(file);
        EXPECT_EQ(after.mode, c.after.mode);
        EXPECT_EQ(after.regular, c.after.regular);
        EXPECT_EQ(after.null_device, c.after.null_device);
        // Only a regular file is read back, where the line appears as its target, a colon and the
        // message.
        if (after.regular) {
            EXPECT_NE(read_file(file).find("app: app error line"), std::string::npos);
        }
    }
    if (skipped) GTEST_SKIP() << *skipped;
}

TEST_F(RunApp, ColourIsOnUnlessNoColorHoldsAValue) {
    struct Case {
        std::optional<std::string> no_color;
        bool colour;
    };
    // Only a non-empty value turns colour off here: an absent variable, an empty one and a lone
    // 0xFF byte all keep colour on.
    const Case cases[] = {{std::nullopt, true}, {"", true}, {"1", false}, {std::string("\xFF", 1), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no_color.value_or("<absent>"));
        const auto result = run("normal", {std::nullopt, c.no_color});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        // Asserting that a log line was written makes a missing escape sequence mean no colour
        // rather than no output.
        ASSERT_TRUE(has(result, "sync info line"));
        // Colour is detected by the ESC [ sequence that begins ANSI colour codes, anywhere in the
        // output.
        EXPECT_EQ(has(result, "\x1b["), c.colour) << result.output;
    }
}

}  // namespace
}  // namespace ombrelin::app
