/*
 * Runs open_in_browser inside a fake desktop in a forked child and reads the verdict from the
 * child's exit status. One test sends a URL full of shell metacharacters and checks that the
 * default handler receives it as one unchanged argument and runs nothing. The other checks that a
 * scheme with no handler yields a non-empty error.
 */
#include "mail_auth/browser.hpp"

#include <ombrelin_testing/fake_desktop.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace ombrelin::auth {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process inside `desktop`: GIO reads the desktop folders once per process.
int in_fake_desktop(const testing::FakeDesktop& desktop, const std::function<int()>& body) {
    // Forking gives each test a fresh process, so the desktop entered by the child is the one
    // read.
    const pid_t child = ::fork();
    if (child == 0) {
        desktop.enter();
        ::unsetenv("DISPLAY");
        // _Exit ends the child without running the copied parent's destructors or atexit handlers,
        // and passes body's result as the status.
        std::_Exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally, for example one that crashed, reports -1 so the test
    // fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BrowserTest, TheUrlReachesTheDefaultBrowserAsOneUntouchedArgument) {
    const testing::TempDir dir("ombrelin-browser");
    const testing::FakeDesktop desktop(dir.path());
    // $(...), backticks, ';' and '|' would run commands if a shell saw the URL; the "ran" file
    // would then exist.
    const std::string url = "https://login.example.test/authorize?a=1&b=$(touch " + (dir / "ran").string() +
                            ");c=`id`|x%20y";
    EXPECT_EQ(in_fake_desktop(desktop, [&] { return open_in_browser(url) ? 0 : 1; }), 0);
    const auto opened = desktop.wait_for_opened(1, std::chrono::seconds(5));
    // Exactly one opening is expected, carrying the URL byte for byte, %20 included.
    EXPECT_EQ(opened, (std::vector<testing::OpenedUrl>{{1, url}}));
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(BrowserTest, ASchemeWithoutHandlerIsAnError) {
    const testing::TempDir dir("ombrelin-browser");
    EXPECT_EQ(in_fake_desktop(testing::FakeDesktop(dir.path()), [] {
                  const auto opened = open_in_browser("ombrelin-unknown-scheme:nothing");
                  return !opened && !opened.error().empty() ? 0 : 1;
              }),
              0);
}

}  // namespace
}  // namespace ombrelin::auth
