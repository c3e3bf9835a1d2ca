#pragma once
// A desktop in a folder of its own whose default handlers record what they are asked to open.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::testing {

// One call of the recording handler.
struct OpenedUrl {
    int argument_count = 0;
    std::string url;  // the first argument, untouched
    friend bool operator==(const OpenedUrl&, const OpenedUrl&) = default;
};

// The default handler of http, https, mailto and tel URLs and of folders is one script that
// appends each call to a record file. GIO reads the desktop folders once per process, so the
// environment must be set before a process first asks for a handler.
class FakeDesktop {
public:
    // `create` writes the desktop into `dir` (an empty record); `reuse` reads one written before,
    // perhaps by another process.
    enum class Setup { create, reuse };
    explicit FakeDesktop(std::filesystem::path dir, Setup setup = Setup::create);

    // "NAME=value" entries: the desktop's XDG folders, HOME, and a session bus address that
    // leads nowhere (no file manager service, no autostarted bus).
    std::vector<std::string> environment() const;
    // Sets the environment in this process.
    void enter() const;

    std::vector<OpenedUrl> opened() const;
    // The calls once there are at least `count` of them, or what there is when `limit` passes.
    std::vector<OpenedUrl> wait_for_opened(std::size_t count, std::chrono::milliseconds limit) const;

private:
    std::filesystem::path dir_;
};

}  // namespace ombrelin::testing
