#pragma once
// The program's start and run: allocator thresholds, logging, the shell's plug-ins, set-up hook
// and command entry, the shell configuration built on a thread with a large stack, the runtime,
// and the shell's event loop on the calling (main) thread.

#include "app/command_handlers.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"

#include <string_view>

namespace ombrelin::app {

inline constexpr std::string_view thread_failure_text = "unable to create thread with 8MiB stack";
inline constexpr std::string_view builder_failure_text =
    "building the generated shell configuration failed during creation";
inline constexpr std::string_view run_failure_text = "error while running Ombrelin: ";
inline constexpr std::string_view setup_failure_text = "Failed to setup app: error encountered during setup hook: ";

// The process's exit status for a failed configuration build, as for any abnormal end of the
// builder.
inline constexpr int builder_failure_status = 101;

// Runs the application until the shell's loop ends and returns the exit status: 0 after a
// normal end; 1 with a line on standard error when the builder thread cannot start, the set-up
// hook fails or the shell fails; 101 when building the configuration fails (no window). The
// runtime's threads are stopped and joined before it returns.
int run_app(Shell& shell, CommandHandlers handlers, AppSettings settings = {});

}  // namespace ombrelin::app
