/*
 * Holds the fixed list of shell commands the page may call. Each command is bound to one operation
 * and one window label. A call is checked against the list by an exact match on both the name and
 * the window.
 */
#include "app_shell/grants.hpp"

#include <mail_core/json_messages.hpp>

namespace ombrelin::app {

std::span<const CommandGrant> shell_grants() {
    // Every command here is granted only to the window labelled "main". build_shell_context throws
    // if that label differs from the first configured window's label.
    static constexpr CommandGrant grants[] = {
        {"window.minimize", ShellOperation::window_minimize, "main"},
        {"window.toggle_maximize", ShellOperation::window_toggle_maximize, "main"},
        {"window.close", ShellOperation::window_close, "main"},
        {"window.start_dragging", ShellOperation::window_start_dragging, "main"},
        {"dialog.message", ShellOperation::dialog_message, "main"},
        {"dialog.open", ShellOperation::dialog_open, "main"},
        {"opener.open_url", ShellOperation::opener_open_url, "main"},
        {"opener.reveal", ShellOperation::opener_reveal, "main"},
    };
    return grants;
}

std::expected<ShellOperation, std::string> check_grant(std::span<const CommandGrant> grants, std::string_view window,
                                                       std::string_view name) {
    for (const auto& grant : grants) {
        if (grant.name == name && grant.window == window) return grant.operation;
    }
    // A name found in no entry, or granted only to another window, is refused with an error that
    // names both the command and the window.
    return std::unexpected("shell:" + core::quoted_excerpt(name) + " is not allowed in window " + std::string(window));
}

}  // namespace ombrelin::app
