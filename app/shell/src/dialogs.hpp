#pragma once
// The native dialogs: the message box and the open dialog the page asks for, and the page's own
// script dialogs (alert, confirm, prompt), all modal to the main window. Texts are always plain
// text, never markup.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app {

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageBoxRequest {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
};

// Reads the arguments of shell:dialog.message (JSON object text).
std::expected<MessageBoxRequest, std::string> read_message_box_request(const std::string& arguments);

// A message box modal to `parent` (may be null); not yet shown.
GtkWidget* build_message_box(GtkWindow* parent, const MessageBoxRequest& request);

// Shows the box; `done` gets true for Yes or OK, false for anything else (Escape, closing).
void show_message_box(GtkWindow* parent, const MessageBoxRequest& request, std::function<void(bool)> done);

struct OpenDialogRequest {
    bool multiple = false;
    std::optional<std::string> title;
};

std::expected<OpenDialogRequest, std::string> read_open_dialog_request(const std::string& arguments);

// Shows the file chooser (files only); `done` gets the chosen paths, none when cancelled.
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      std::function<void(std::vector<std::string>)> done);

}  // namespace ombrelin::app
