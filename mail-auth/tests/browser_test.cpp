#include "mail_auth/browser.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ombrelin::auth {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process whose desktop knows exactly one browser: a script that writes
// its arguments to files in `dir`. GIO reads the desktop folders once per process, hence the child.
int in_fake_desktop(const testing::TempDir& dir, const std::function<int()>& body) {
    const fs::path script = dir / "browser.sh";
    testing::write_file(script, "#!/bin/sh\nprintf '%s' \"$#\" > '" + (dir / "count.tmp").string() + "'\n"
                                "printf '%s' \"$1\" > '" + (dir / "url.tmp").string() + "'\n"
                                "mv '" + (dir / "count.tmp").string() + "' '" + (dir / "count").string() + "'\n"
                                "mv '" + (dir / "url.tmp").string() + "' '" + (dir / "url").string() + "'\n");
    ::chmod(script.c_str(), 0755);
    fs::create_directories(dir / "data" / "applications");
    fs::create_directories(dir / "config");
    testing::write_file(dir / "data" / "applications" / "fake-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.string() +
                            " %u\nMimeType=x-scheme-handler/https;\n");
    testing::write_file(dir / "config" / "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
    fs::create_directories(dir / "system");
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        ::unsetenv("DISPLAY");
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for(const fs::path& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

TEST(BrowserTest, TheUrlReachesTheDefaultBrowserAsOneUntouchedArgument) {
    const testing::TempDir dir("ombrelin-browser");
    const std::string url = "https://login.example.test/authorize?a=1&b=$(touch " + (dir / "ran").string() +
                            ");c=`id`|x%20y";
    EXPECT_EQ(in_fake_desktop(dir, [&] { return open_in_browser(url) ? 0 : 1; }), 0);
    ASSERT_TRUE(wait_for(dir / "url"));
    ASSERT_TRUE(wait_for(dir / "count"));
    EXPECT_EQ(testing::read_file(dir / "count"), "1");
    EXPECT_EQ(testing::read_file(dir / "url"), url);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(BrowserTest, ASchemeWithoutHandlerIsAnError) {
    const testing::TempDir dir("ombrelin-browser");
    EXPECT_EQ(in_fake_desktop(dir, [] {
                  const auto opened = open_in_browser("ombrelin-unknown-scheme:nothing");
                  return !opened && !opened.error().empty() ? 0 : 1;
              }),
              0);
}

}  // namespace
}  // namespace ombrelin::auth
