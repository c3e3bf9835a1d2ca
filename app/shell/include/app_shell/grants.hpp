#pragma once
// What the page may ask of the shell itself: a fixed allow-list, checked before any of an
// operation's code runs.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ombrelin::app {

enum class ShellOperation {
    window_minimize,
    window_toggle_maximize,
    window_close,
    window_start_dragging,
    dialog_message,
    dialog_open,
    opener_open_url,
    opener_reveal,
};

// One grant: an operation (its name after "shell:") for the windows matching a label.
struct CommandGrant {
    std::string_view name;
    ShellOperation operation;
    std::string_view window;
};

// The compiled-in grants: eight operations, each for the window "main" only.
std::span<const CommandGrant> shell_grants();

// The granted operation `name` (without "shell:") for the calling window, or the refusal text.
std::expected<ShellOperation, std::string> check_grant(std::span<const CommandGrant> grants, std::string_view window,
                                                       std::string_view name);

}  // namespace ombrelin::app
