#pragma once
// The window shell of the real program: one GTK window holding one WebKit web view that shows
// the embedded front end, the page-to-shell bridge and the shell's own operations.

#include "app/shell.hpp"
#include "app_shell/front_end_assets.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app {

struct ShellOptions {
    // Lets a WebDriver session drive the window (testing aid).
    bool automation = false;
    // The web engine's own defaults instead of the shipped hardware acceleration policy and cache
    // model, for the benchmark that chose them (test build only).
    bool engine_acceleration = false;
    bool engine_cache_model = false;
};

class GtkShell final : public Shell {
public:
    GtkShell(FrontEndAssets assets, ShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    void register_link_opener() override;
    void register_dialogs() override;
    void set_setup_hook(SetupHook hook) override;
    void set_invoke_handler(InvokeHandler handler) override;
    void build_configuration() override;
    std::expected<void, std::string> run() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The program's command line: the testing aids `--automation` and `--log-file=PATH` (a copy of
// every log line there: under a driver, standard output is the driver's); only where
// `test_build`: `--settings=FILE`, `--acceleration=default` and `--cache-model=default`.
// Anything else is an error text.
struct CommandLine {
    ShellOptions shell;
    std::filesystem::path log_file;  // empty: no log file
    std::optional<std::filesystem::path> settings_file;
};
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& arguments,
                                                          bool test_build);

}  // namespace ombrelin::app
