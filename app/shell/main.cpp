// The program: start-up with the GTK window shell around the embedded front end. Built three
// times: `ombrelin` with the app's command handlers; the test builds (OMBRELIN_TEST_BUILD), which
// also take a settings file for loopback servers and the web engine's defaults for the
// benchmark: `ombrelin-test`, the app itself for the end-to-end tests, and
// `ombrelin-shell-check` (OMBRELIN_CHECK_PAGE) with the check page and its test handlers.
#include "app/logging.hpp"
#include "app/run.hpp"
#include "app_shell/gtk_shell.hpp"

#ifdef OMBRELIN_TEST_BUILD
#include "settings_file.hpp"
#endif
#ifdef OMBRELIN_CHECK_PAGE
#include "check_handlers.hpp"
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
#endif
#ifdef OMBRELIN_CHECK_PAGE
    CommandHandlers handlers = check_command_handlers();
#else
    CommandHandlers handlers = app_command_handlers();
#endif
    GtkShell shell(front_end_assets(), line->shell);
    return run_app(shell, std::move(handlers), std::move(settings));
}
