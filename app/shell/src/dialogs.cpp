/*
 * Reads the page's dialog requests from JSON argument text, shows them as GTK dialogs, and answers
 * the page's own script dialogs. read_message_box_request and read_open_dialog_request check the
 * arguments with arguments_object, optional_text and choice, producing errors of the form "invalid
 * args `key` for shell:operation: expected …". show_message_box and show_open_dialog show their
 * dialog without blocking and hand the outcome to a callback. when_answered ties a heap-held
 * callback to a dialog's response signal and frees it with the signal connection.
 */
#include "dialogs.hpp"

#include "shell_state.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;
using Json = nlohmann::json;

// Parsing is done without exceptions, so malformed text becomes a discarded value; both that and
// valid JSON that is no object, such as "[1]", give the same "expected an object" error.
std::expected<Json, std::string> arguments_object(const std::string& arguments, std::string_view operation) {
    Json parsed = Json::parse(arguments, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::unexpected("invalid args for shell:" + std::string(operation) + ": expected an object");
    }
    return parsed;
}

// For operation "dialog.message", key "kind" and expected "a string" this gives: invalid args
// `kind` for shell:dialog.message: expected a string.
std::string argument_error(std::string_view operation, std::string_view key, std::string_view expected) {
    return "invalid args `" + std::string(key) + "` for shell:" + std::string(operation) + ": expected " +
           std::string(expected);
}

// An optional text argument: absent or null gives none.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& args, const char* key,
                                                                     std::string_view operation) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::optional<std::string>{};
    // A value that is neither null nor a string, such as {"title": 5}, is refused rather than
    // converted.
    if (!found->is_string()) return std::unexpected(argument_error(operation, key, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

// Maps an optional text argument to an enum value by exact comparison with the table's names;
// absent or null gives the fallback. With the kinds table, "warning" gives MessageKind::warning,
// while "Warning" fails with the `expected` text.
template <typename Enum, std::size_t N>
std::expected<Enum, std::string> choice(const Json& args, const char* key, std::string_view operation, Enum fallback,
                                        const std::array<std::pair<const char*, Enum>, N>& names, const char* expected) {
    auto text = optional_text(args, key, operation);
    if (!text) return std::unexpected(text.error());
    if (!*text) return fallback;
    for (const auto& [name, value] : names) {
        if (**text == name) return value;
    }
    return std::unexpected(argument_error(operation, key, expected));
}

// Every kind other than warning and error, info included, shows as an information message;
// buttons_type below likewise falls back to a single OK button.
GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::error:
        return GTK_MESSAGE_ERROR;
    default:
        return GTK_MESSAGE_INFO;
    }
}

GtkButtonsType buttons_type(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::ok_cancel:
        return GTK_BUTTONS_OK_CANCEL;
    case MessageButtons::yes_no:
        return GTK_BUTTONS_YES_NO;
    default:
        return GTK_BUTTONS_OK;
    }
}

// Calls `done` with the dialog's response once and destroys the dialog.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // The std::function is not deleted here; the destroy notify registered in when_answered
    // deletes it once the handler is disconnected as the dialog goes away.
    auto* done = static_cast<std::function<void(GtkDialog*, gint)>*>(data);
    (*done)(dialog, response);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void when_answered(GtkWidget* dialog, std::function<void(GtkDialog*, gint)> done) {
    // The callback moves into a heap-held std::function owned by the signal connection; the lambda
    // passed as destroy notify deletes it.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new std::function<void(GtkDialog*, gint)>(std::move(done)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void(GtkDialog*, gint)>*>(data); },
                          GConnectFlags{});
}

// The page's own alert, confirm and prompt (and the leave-page question), as modal dialogs.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& state = *static_cast<State*>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    MessageBoxRequest request;
    request.message = webkit_script_dialog_get_message(dialog);
    request.title = state.context->config.product_name;
    // Only an alert gets a single OK button; confirm, prompt and the leave-page question get OK
    // and Cancel, titled with the product name.
    request.buttons = type == WEBKIT_SCRIPT_DIALOG_ALERT ? MessageButtons::ok : MessageButtons::ok_cancel;
    GtkWidget* box = build_message_box(state.window != nullptr ? GTK_WINDOW(state.window) : nullptr, request);
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        gtk_widget_show(entry);
    }
    // Returning TRUE leaves the answer to this asynchronous dialog, so the reference keeps the
    // script dialog alive until the response callback has closed and released it.
    webkit_script_dialog_ref(dialog);
    when_answered(box, [dialog, type, entry](GtkDialog*, gint response) {
        // Only OK counts as acceptance: Cancel or closing the box answers a confirm with false and
        // leaves a prompt's text unset.
        const bool accepted = response == GTK_RESPONSE_OK;
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
        } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted) {
            webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
        }
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    });
    gtk_widget_show(box);
    return TRUE;
}

struct OpenDialog {
    GtkFileChooserNative* chooser;
    std::function<void(std::vector<std::string>)> done;
};

// Only an accepted chooser yields paths; a chosen file with no local path is skipped, so an
// accepted choice of only such files gives an empty list, as Cancel does.
void on_open_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* dialog = static_cast<OpenDialog*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
        for (GSList* file = files; file != nullptr; file = file->next) {
            gchar* path = g_file_get_path(G_FILE(file->data));
            if (path != nullptr) paths.emplace_back(path);
            g_free(path);
        }
        g_slist_free_full(files, g_object_unref);
    }
    // The callback is moved out before its holder is deleted, so done runs after the chooser
    // reference and the holder are both released.
    auto done = std::move(dialog->done);
    g_object_unref(dialog->chooser);
    delete dialog;
    done(std::move(paths));
}

}  // namespace

std::expected<MessageBoxRequest, std::string> read_message_box_request(const std::string& arguments) {
    constexpr std::string_view operation = "dialog.message";
    auto args = arguments_object(arguments, operation);
    if (!args) return std::unexpected(args.error());
    MessageBoxRequest request;
    const auto message = args->find("message");
    // The message is required and must be a string; with only {"message": "Saved"} the request has
    // no title, info kind and a single OK button.
    if (message == args->end() || !message->is_string()) return std::unexpected(argument_error(operation, "message", "a string"));
    request.message = message->get<std::string>();
    auto title = optional_text(*args, "title", operation);
    if (!title) return std::unexpected(title.error());
    request.title = std::move(*title);
    static constexpr std::array<std::pair<const char*, MessageKind>, 3> kinds{
        {{"info", MessageKind::info}, {"warning", MessageKind::warning}, {"error", MessageKind::error}}};
    auto kind = choice(*args, "kind", operation, MessageKind::info, kinds, "\"info\", \"warning\" or \"error\"");
    if (!kind) return std::unexpected(kind.error());
    request.kind = *kind;
    static constexpr std::array<std::pair<const char*, MessageButtons>, 3> buttons{
        {{"ok", MessageButtons::ok}, {"ok_cancel", MessageButtons::ok_cancel}, {"yes_no", MessageButtons::yes_no}}};
    auto chosen = choice(*args, "buttons", operation, MessageButtons::ok, buttons, "\"ok\", \"ok_cancel\" or \"yes_no\"");
    if (!chosen) return std::unexpected(chosen.error());
    request.buttons = *chosen;
    return request;
}

GtkWidget* build_message_box(GtkWindow* parent, const MessageBoxRequest& request) {
    // The text goes in as the argument of a fixed "%s": never a format string, and markup stays off.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            message_type(request.kind), buttons_type(request.buttons), "%s",
                                            request.message.c_str());
    g_object_set(box, "use-markup", FALSE, nullptr);
    if (request.title) gtk_window_set_title(GTK_WINDOW(box), request.title->c_str());
    return box;
}

// done gets true for Yes or OK and false for any other response, No, Cancel and closing the box
// included.
void show_message_box(GtkWindow* parent, const MessageBoxRequest& request, std::function<void(bool)> done) {
    GtkWidget* box = build_message_box(parent, request);
    when_answered(box, [done = std::move(done)](GtkDialog*, gint response) {
        done(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
    });
    gtk_widget_show(box);
}

std::expected<OpenDialogRequest, std::string> read_open_dialog_request(const std::string& arguments) {
    constexpr std::string_view operation = "dialog.open";
    auto args = arguments_object(arguments, operation);
    if (!args) return std::unexpected(args.error());
    OpenDialogRequest request;
    // An absent or null multiple keeps the request's default; any other non-boolean, such as
    // "yes", is refused.
    if (const auto multiple = args->find("multiple"); multiple != args->end() && !multiple->is_null()) {
        if (!multiple->is_boolean()) return std::unexpected(argument_error(operation, "multiple", "a boolean"));
        request.multiple = multiple->get<bool>();
    }
    auto title = optional_text(*args, "title", operation);
    if (!title) return std::unexpected(title.error());
    request.title = std::move(*title);
    return request;
}

void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request, std::function<void(std::vector<std::string>)> done) {
    // Null button labels leave GTK's default accept and cancel labels; a null title leaves the
    // choice of title to GTK.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr, parent,
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple ? TRUE : FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* dialog = new OpenDialog{chooser, std::move(done)};
    // The OpenDialog holder is freed and the chooser released only in on_open_response, so both
    // live until the chooser answers.
    g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), dialog);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void connect_script_dialogs(State& state) {
    // The handler receives &state, so the state must outlive the view's script dialogs.
    g_signal_connect(state.view, "script-dialog", G_CALLBACK(on_script_dialog), &state);
}

}  // namespace ombrelin::app
