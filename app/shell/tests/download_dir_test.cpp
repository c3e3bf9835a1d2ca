// The Downloads folder the application handle reports. GLib reads the user folders once per
// process, so every case runs in a child of its own.
#include "gtk_app_handle.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace ombrelin::app {
namespace {

namespace fs = std::filesystem;

// True when `check` holds in a child whose environment `prepare` set.
bool in_child(const std::function<void()>& prepare, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        prepare();
        std::_Exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DownloadDir, TheUserFolderElseHomeDownloadsElseUnknownAndNeverCreated) {
    const testing::TempDir dir("ombrelin-downloads");
    const fs::path home = dir / "home";
    const fs::path config = dir / "config";
    fs::create_directories(home);
    fs::create_directories(config);
    const fs::path bare_config = dir / "bare-config";
    fs::create_directories(bare_config);
    testing::write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");

    const auto reports = [](std::expected<fs::path, std::string> expected) {
        return [expected] { return user_download_dir() == expected; };
    };
    EXPECT_TRUE(in_child(
        [&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        },
        reports(home / "Herunterladen")));
    EXPECT_TRUE(in_child(
        [&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", bare_config.c_str(), 1);
        },
        reports(home / "Downloads")));
    EXPECT_TRUE(in_child(
        [&] {
            ::unsetenv("HOME");
            ::setenv("XDG_CONFIG_HOME", bare_config.c_str(), 1);
        },
        reports(std::unexpected(std::string("unknown path")))));
    EXPECT_FALSE(fs::exists(home / "Herunterladen"));
    EXPECT_FALSE(fs::exists(home / "Downloads"));
}

}  // namespace
}  // namespace ombrelin::app
