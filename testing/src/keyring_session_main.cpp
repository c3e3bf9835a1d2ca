// Runs the keyring tests against a real Secret Service: the program starts itself again inside
// its own D-Bus session (dbus-run-session) with the XDG folders in a temporary folder, starts
// gnome-keyring there with an unlocked login collection, and then runs the tests.
#include <ombrelin_testing/temp_dir.hpp>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* session_marker = "OMBRELIN_KEYRING_SESSION";

int run_in_own_session(int argc, char** argv) {
    ombrelin::testing::TempDir dir("ombrelin-keyring");
    const auto runtime = dir / "runtime";
    const auto data = dir / "data";
    // The runtime folder is limited to its owner just below, since XDG_RUNTIME_DIR is expected to
    // be private to the user.
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(data);
    ::chmod(runtime.c_str(), 0700);

    // The path of this program as seen from here: inside dbus-run-session, /proc/self/exe would
    // name dbus-run-session itself.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child only changes its environment and replaces itself. If exec fails, _Exit ends it
    // with 127 and runs no destructor, so nothing that dir's destructor does happens in the child
    // as well as the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(session_marker, "1", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("HOME", dir.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // The argument vector is dbus-run-session, --, this program and then the original
        // arguments, ended by a null pointer. self.data() points into a std::string that lives
        // until execvp has run.
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                self.data()};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror("dbus-run-session");
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code of the inner run becomes this process's code. A child killed by a signal gives
    // 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The daemon is started with --unlock, so it reads the login password from stdin, which is a pipe
// here. Success needs the whole password written and the foreground daemon process to exit with 0
// once it has put itself in the background.
bool start_keyring() {
    int input[2];
    if (::pipe(input) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize",
                 static_cast<char*>(nullptr));
        // An exec failure gives 127, so the status check below reports false.
        std::_Exit(127);
    }
    ::close(input[0]);
    const std::string password = "test-login-password";
    const bool written = ::write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    ::close(input[1]);
    // The write end was closed before waiting, so the daemon sees the end of its input instead of
    // waiting for more.
    int status = 0;
    ::waitpid(child, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The daemon has forked into the background; wait until it owns its bus name.
bool wait_for_secret_service() {
    // This is the session bus that dbus-run-session created, because main only gets here inside
    // the relaunched run.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool owned = false;
    // Up to 200 checks 25 ms apart, about 5 seconds in all. A failed call counts as not yet owned
    // and is tried again.
    for (int i = 0; i < 200 && !owned; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", "org.freedesktop.secrets"),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) {
            gboolean has_owner = FALSE;
            g_variant_get(reply, "(b)", &has_owner);
            g_variant_unref(reply);
            owned = has_owner != FALSE;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    g_object_unref(bus);
    return owned;
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    // Listing tests skips both the relaunch and the keyring start, so test discovery works without
    // D-Bus or gnome-keyring.
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // The outer launch has no marker and goes through run_in_own_session. The relaunched copy has
    // the marker and falls through.
    if (!listing && std::getenv(session_marker) == nullptr) return run_in_own_session(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!listing && (!start_keyring() || !wait_for_secret_service())) {
        std::fputs("gnome-keyring could not be started in the test's D-Bus session\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
