// The program: start-up with the GTK window shell around the embedded front end. Built twice:
// `ombrelin` with the app's command handlers, and the test build `ombrelin-shell-check`
// (OMBRELIN_TEST_BUILD) with the check page, test handlers, a settings file for loopback
// servers and the web engine's defaults for the benchmark.
#include "app/logging.hpp"
#include "app/run.hpp"
#include "app_shell/gtk_shell.hpp"

#ifdef OMBRELIN_TEST_BUILD
#include "check_handlers.hpp"
#include "settings_file.hpp"
#else
#include "app/app_commands.hpp"
#endif

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace ombrelin::app;
#ifdef OMBRELIN_TEST_BUILD
    constexpr bool test_build = true;
#else
    constexpr bool test_build = false;
#endif
    auto line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc), test_build);
    if (!line) {
        std::cerr << "ombrelin: " << line.error() << '\n';
        return 2;
    }
    // Installed here so that the log file gets every line; start-up's own call then finds it done.
    install_logging(LogEnvironment::from_process(), line->log_file);

    AppSettings settings;
#ifdef OMBRELIN_TEST_BUILD
    if (line->settings_file) {
        auto read = read_settings_file(*line->settings_file);
        if (!read) {
            std::cerr << "ombrelin: " << read.error() << '\n';
            return 2;
        }
        settings = std::move(*read);
    }
    CommandHandlers handlers = check_command_handlers();
#else
    CommandHandlers handlers = app_command_handlers();
#endif
    GtkShell shell(front_end_assets(), line->shell);
    return run_app(shell, std::move(handlers), std::move(settings));
}
