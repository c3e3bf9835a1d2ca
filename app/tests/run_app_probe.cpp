// run_app with a window-less shell steered by its one argument, for the start-up tests that need
// a process of their own (exit statuses, standard output and error, the environment).
//   normal        runs the set-up hook, answers one command, writes log lines, ends normally
//   builder-fails the configuration builder throws
//   thread-fails  the builder thread cannot be created
//   shell-fails   the shell reports that it cannot run
//   logged-before as normal, with logging installed (errors only) before run_app
//   log-file PATH as normal, with logging installed before run_app with a copy in the file PATH
// The set-up hook uses the XDG folders of the environment.

#include "app/folders.hpp"
#include "app/logging.hpp"
#include "app/run.hpp"

#include "fake_app_handle.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/log.hpp>

#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>

namespace {

using namespace ombrelin;
using namespace ombrelin::app;

class ProbeShell final : public Shell {
public:
    explicit ProbeShell(std::string mode) : mode_(std::move(mode)) {}

    void register_link_opener() override { say("link opener registered"); }
    void register_dialogs() override { say("dialogs registered"); }
    void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }
    void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }

    void build_configuration() override {
        if (mode_ == "builder-fails") throw std::runtime_error("the window icon is missing");
        say("configuration built");
    }

    std::expected<void, std::string> run() override {
        say("shell runs");
        const auto environment = FolderEnvironment::from_process();
        auto handle = std::make_shared<testing::FakeAppHandle>(app_data_dir(environment), app_config_dir(environment));
        // A failed hook ends the loop at once: no window, no command.
        if (!hook_(handle)) return {};
        if (mode_ == "shell-fails") return std::unexpected(std::string("cannot open display :99"));

        std::promise<InvocationAnswer> answer;
        handler_(Invocation{"sidebar", "{}", [&answer](InvocationAnswer given) { answer.set_value(std::move(given)); }});
        const auto answered = answer.get_future().get();
        say("answer: " + (answered ? *answered : answered.error()));

        core::log_debug("mail_sync", "sync debug line");
        core::log_info("mail_sync", "sync info line");
        core::log_debug("mail_proto::imap", "imap debug line");
        core::log_info("mail_proto::imap", "imap info line");
        core::log_warn("mail_proto::imap", "imap warn line");
        core::log_info("http::client", "http info line");
        core::log_error("app", "app error line");
        return {};
    }

private:
    static void say(const std::string& text) {
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    std::string mode_;
    SetupHook hook_;
    InvokeHandler handler_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "normal";
    ProbeShell shell(mode);
    AppSettings settings;
    settings.secret_backend = std::make_shared<auth::MemorySecretBackend>();
    settings.oauth_defaults = "/nonexistent/oauth-clients.defaults.toml";
    if (mode == "thread-fails") settings.configuration_stack_bytes = std::size_t{1} << 62;
    if (mode == "logged-before") install_logging(LogEnvironment{std::string("error"), std::nullopt});
    if (mode == "log-file" && argc > 2) install_logging(LogEnvironment::from_process(), argv[2]);
    return run_app(shell, CommandHandlers(), settings);
}
