/*
 * Starts external programs with posix_spawnp. Stdin comes from /dev/null, and the environment is
 * the current one with the caller's entries laid over it. ChildProcess owns one started pid:
 * wait_for polls without blocking and caches the decoded status, stop sends SIGTERM and then
 * SIGKILL, and the destructor calls stop. run_process collects stdout and stderr through a pipe
 * into one string and blocks until the program exits.
 */
#include <ombrelin_testing/process.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ombrelin::testing {
namespace {

// Entries are keyed by the text before '=', so an extra entry replaces an inherited variable of
// the same name, and the result comes out sorted by name. An entry without '=' is keyed by its
// whole text.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> by_name;
    auto add = [&](const std::string& entry) {
        auto equals = entry.find('=');
        by_name[entry.substr(0, equals)] = entry;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) add(*entry);
    for (const auto& entry : extra) add(entry);
    std::vector<std::string> result;
    for (auto& [name, entry] : by_name) result.push_back(entry);
    return result;
}

// The pointers point into texts, so texts must outlive the result and must not grow or change in
// between.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A signal death maps to 128 plus the signal, the way shells report it, so SIGKILL (9) gives 137.
// Any other status gives -1.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts argv with stdout and stderr on `output_fd` (or /dev/null when negative).
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int output_fd) {
    if (argv.empty()) throw std::runtime_error("spawn: empty argument list");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin is /dev/null in every case, so a child never waits on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output_fd >= 0) {
        // dup2 leaves the copies on 1 and 2 without close-on-exec. The O_CLOEXEC pipe end passed
        // by run_process therefore reaches the child only as its stdout and stderr.
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    } else if (!options.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Stderr shares the opened file, so both streams append to the same output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }
    // The copies are needed because c_strings takes mutable strings. They must outlive the spawn
    // call.
    auto args = argv;
    auto env = merged_environment(options.environment);
    auto c_args = c_strings(args);
    auto c_env = c_strings(env);
    pid_t pid = -1;
    // The p variant searches PATH for argv[0]. Failures come back as an error number, not through
    // errno.
    int error = ::posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : pid_(spawn(argv, options, -1)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop();
}

// The moved-from object gets pid -1, so its destructor does not stop the process that now belongs
// to this one.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

void ChildProcess::signal(int signal_number) const {
    // Signals go out only before the child is reaped, so a reaped and possibly reused pid is never
    // signalled.
    if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0) return status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG polling every 5 ms. EINTR just retries, and any other error, such as the pid no
        // longer being a child, is cached as -1.
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = decode_status(status);
            return status_;
        }
        if (done < 0 && errno != EINTR) {
            status_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A zero limit means exactly one non-blocking check.
bool ChildProcess::running() { return !wait_for(std::chrono::milliseconds(0)).has_value(); }

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    signal(SIGTERM);
    // SIGKILL follows only if the process outlives the grace period, after which the wait is long
    // enough to be effectively unbounded.
    if (auto status = wait_for(grace)) return *status;
    signal(SIGKILL);
    return wait_for(std::chrono::hours(1)).value_or(-1);
}

RunResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int pipe_fds[2];
    // The read end is close-on-exec so the child never holds it.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = -1;
    try {
        pid = spawn(argv, options, pipe_fds[1]);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[1]);
    RunResult result;
    char buffer[4096];
    for (;;) {
        // Reads go on until EOF. EINTR retries and any other error ends the collection with what
        // was read so far.
        ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // waitpid is retried after an interruption, so a signal cannot leave the exit code undecoded.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = decode_status(status);
    return result;
}

}  // namespace ombrelin::testing
