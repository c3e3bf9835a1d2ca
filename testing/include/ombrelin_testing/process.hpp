#pragma once
// Child processes for tests: servers that run beside a test, and tools run to completion.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::testing {

struct ProcessOptions {
    // Added to (or replacing in) the test's own environment, each as "NAME=value".
    std::vector<std::string> environment;
    // Where the child's standard output and error go; /dev/null when empty.
    std::filesystem::path output;
    std::filesystem::path working_dir;
};

// A running child. Ending the object stops the child (SIGTERM, then SIGKILL after a grace time).
class ChildProcess {
public:
    // argv[0] is looked up on PATH. Throws std::runtime_error when the program cannot start.
    ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signal_number) const;
    // The exit status (or 128 + signal) once the child has ended; none if it runs past the limit.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    bool running();
    // SIGTERM, up to `grace` for the child to end, then SIGKILL; returns the exit status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int exit_code = -1;   // 128 + signal when killed
    std::string output;   // standard output and error together
};

// Runs a tool to completion and collects what it printed. Throws when it cannot start.
RunResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace ombrelin::testing
