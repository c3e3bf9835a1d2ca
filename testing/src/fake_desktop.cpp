/*
 * Builds a throwaway desktop in one directory where every web, mail, phone and folder link opens a
 * shell script, and that script appends its argument count and first argument to the file
 * "opened". environment() gives the XDG, HOME and session-bus variables that point a child process
 * at this directory, and enter() sets the same variables in the current process. opened() and
 * wait_for_opened() read the record back. With Setup::reuse the constructor writes nothing and
 * relies on files already in the directory, so earlier records stay visible.
 */
#include <ombrelin_testing/fake_desktop.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace ombrelin::testing {

namespace fs = std::filesystem;

FakeDesktop::FakeDesktop(fs::path dir, Setup setup) : dir_(std::move(dir)) {
    // Reuse skips all setup below, including the truncation of "opened", so a second instance over
    // the same directory sees calls recorded earlier.
    if (setup == Setup::reuse) return;
    const fs::path handler = dir_ / "record-url.sh";
    // One write per call: the line is formatted first and appended at once.
    write_file(handler, "#!/bin/sh\nline=$(printf '%s\\t%s' \"$#\" \"$1\")\nprintf '%s\\n' \"$line\" >> '" +
                            (dir_ / "opened").string() + "'\n");
    ::chmod(handler.c_str(), 0755);
    fs::create_directories(dir_ / "data" / "applications");
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "system");
    // Each type goes both into the desktop entry's MimeType list and into mimeapps.list as a
    // default, so each one resolves to the recorder.
    const std::string types[] = {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                                 "x-scheme-handler/tel", "inode/directory"};
    std::string mime_types;
    std::string defaults = "[Default Applications]\n";
    for (const auto& type : types) {
        mime_types += type + ";";
        defaults += type + "=record-url.desktop\n";
    }
    write_file(dir_ / "data" / "applications" / "record-url.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + handler.string() + " %u\nMimeType=" +
                   mime_types + "\n");
    write_file(dir_ / "config" / "mimeapps.list", defaults);
    // Starts the record empty, dropping any lines left by earlier runs in this directory.
    write_file(dir_ / "opened", "");
}

std::vector<std::string> FakeDesktop::environment() const {
    return {
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        // The system's own data stays visible (schemas, icons, themes); the user's defaults above
        // take precedence over any handler it lists.
        "XDG_DATA_DIRS=" + (dir_ / "system").string() + ":/usr/local/share:/usr/share",
        "XDG_CONFIG_DIRS=" + (dir_ / "system").string(),
        "HOME=" + dir_.string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
    };
}

void FakeDesktop::enter() const {
    for (const auto& entry : environment()) {
        // Splits at the first '=' only, so a value that holds '=' keeps it:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/d/no-bus" sets that variable to
        // "unix:path=/d/no-bus".
        const auto equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

std::vector<OpenedUrl> FakeDesktop::opened() const {
    std::vector<OpenedUrl> calls;
    std::ifstream record(dir_ / "opened");
    std::string line;
    while (std::getline(record, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        calls.push_back(OpenedUrl{std::atoi(line.substr(0, tab).c_str()), line.substr(tab + 1)});
    }
    return calls;
}

// Polls the record every 10 ms until it holds at least count calls or the limit passes, and
// returns what it last read. That can be fewer than count on timeout, or more than count.
std::vector<OpenedUrl> FakeDesktop::wait_for_opened(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto calls = opened();
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        calls = opened();
    }
    return calls;
}

}  // namespace ombrelin::testing
