// What the page may ask of the shell, and what the link opener may hand on.
#include "app_shell/grants.hpp"
#include "app_shell/opener_scope.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelin::app {
namespace {

// Walks window and operation names through check_grant with shell_grants(). Only the exact
// lowercase names of eight operations in window "main" map to a ShellOperation. Every other pair
// must fail with a message naming both, including a case change, an empty name and another window.
TEST(Grants, OnlyTheEightOperationsOfWindowMainAreGranted) {
    struct Case {
        const char* window;
        const char* name;
        std::optional<ShellOperation> granted;
    };
    const Case cases[] = {
        {"main", "window.minimize", ShellOperation::window_minimize},
        {"main", "window.toggle_maximize", ShellOperation::window_toggle_maximize},
        {"main", "window.close", ShellOperation::window_close},
        {"main", "window.start_dragging", ShellOperation::window_start_dragging},
        {"main", "dialog.message", ShellOperation::dialog_message},
        {"main", "dialog.open", ShellOperation::dialog_open},
        {"main", "opener.open_url", ShellOperation::opener_open_url},
        {"main", "opener.reveal", ShellOperation::opener_reveal},
        {"main", "window.set_title", std::nullopt},
        {"main", "window.maximize", std::nullopt},
        {"main", "window.unmaximize", std::nullopt},
        {"main", "window.show", std::nullopt},
        {"main", "window.hide", std::nullopt},
        {"main", "window.set_focus", std::nullopt},
        {"main", "window.start_resize_dragging", std::nullopt},
        {"main", "dialog.save", std::nullopt},
        {"main", "opener.open_path", std::nullopt},
        {"main", "Window.Minimize", std::nullopt},
        {"main", "", std::nullopt},
        {"settings", "window.minimize", std::nullopt},
        {"Main", "window.close", std::nullopt},
        {"", "dialog.message", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name);
        const auto result = check_grant(shell_grants(), c.window, c.name);
        if (c.granted) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, *c.granted);
        } else {
            ASSERT_FALSE(result.has_value());
            // The refusal puts shell: before the raw name, so window "settings" with
            // window.minimize gives shell:window.minimize is not allowed in window settings.
            EXPECT_EQ(result.error(), std::string("shell:") + c.name + " is not allowed in window " + c.window);
        }
    }
}

TEST(OpenerScope, OnlyMailTelephoneAndWebAddressesAreOpened) {
    // Schemes match regardless of case. http and https still need two slashes and a non-empty
    // host. A control character, space, NUL or DEL anywhere refuses the address. The NUL case is
    // built with an explicit length of 17 so the string keeps the byte after the terminator.
    const std::pair<std::string, bool> cases[] = {
        {"https://x.test/a?b", true},
        {"http://x.test", true},
        {"HTTP://X.TEST", true},
        {"HtTpS://user@x.test:8443/p#f", true},
        {"mailto:", true},
        {"mailto:anna@example.test?subject=Hallo", true},
        {"tel:+49301234567", true},
        {"TEL:110", true},
        {"file:///etc/passwd", false},
        {"FILE:///tmp/x", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"https:x", false},
        {"https:/x.test", false},
        {"http://", false},
        {"https://:443/", false},
        {"https://x.test/a\nb", false},
        {"https://x.test/a\rb", false},
        {"https://x.test/a b", false},
        {" https://x.test/", false},
        {"https://x.test/\t", false},
        {std::string("https://x.test/\0a", 17), false},
        {"https://x.test/\x7f", false},
        {"relative/path.html", false},
        {"/tmp/file.pdf", false},
        {"//x.test/a", false},
        {"", false},
        {":", false},
        {"1http://x.test", false},
        {"ftp://x.test/", false},
        {"app://main/index.html", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        const auto result = check_opener_url(url);
        EXPECT_EQ(result.has_value(), allowed);
        if (!result) {
            // Every refusal carries this same fixed text, whatever the reason the address was
            // refused.
            EXPECT_EQ(result.error(), "the link opener only opens mailto:, tel:, http:// and https:// addresses");
        }
    }
}

// The file name holds a space and a non-ASCII letter, so the path is taken as given. Relative and
// empty paths, a missing file, a directory and a character device each get their own reason.
TEST(OpenerScope, RevealTakesAnAbsolutePathOfAnExistingRegularFile) {
    const testing::TempDir dir("ombrelin-reveal");
    testing::write_file(dir / "Rechnung März.pdf", "%PDF");
    std::filesystem::create_directory(dir / "folder");
    const std::string file = (dir / "Rechnung März.pdf").string();
    const std::pair<std::string, std::string> cases[] = {
        {file, ""},
        {"Rechnung März.pdf", "not an absolute path"},
        {"./x", "not an absolute path"},
        {"", "not an absolute path"},
        {(dir / "missing.pdf").string(), "no such file"},
        {(dir / "folder").string(), "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, refusal] : cases) {
        SCOPED_TRACE(path);
        const auto result = check_reveal_path(path);
        if (refusal.empty()) {
            ASSERT_TRUE(result.has_value());
            // An accepted path comes back as exactly the text that was passed in.
            EXPECT_EQ(result->string(), path);
        } else {
            ASSERT_FALSE(result.has_value());
            // A refusal quotes the path and appends the reason, for example cannot reveal "./x":
            // not an absolute path.
            EXPECT_EQ(result.error(), "cannot reveal \"" + path + "\": " + refusal);
        }
    }
}

}  // namespace
}  // namespace ombrelin::app
