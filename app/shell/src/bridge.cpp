// The page's calls to the shell: one script message handler with reply. Shell operations go to
// the grant check; every other name goes to the invoke handler. Answers and events come back to
// the main thread through the UiQueue and reach the page as values, never as script text.
#include "gtk_app_handle.hpp"
#include "shell_state.hpp"

#include <mail_core/json_messages.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;

constexpr const char* handler_name = "ombrelin";
constexpr std::string_view shell_prefix = "shell:";

// Dispatches one DOM event on window; the name and payload arrive as arguments.
constexpr const char* event_body =
    "window.dispatchEvent(new CustomEvent('ombrelin:' + name, {detail: JSON.parse(payload)}));";

// The drag region: a primary press on an element inside [data-drag-region] (not on a control)
// moves the window; a double click there toggles maximised. Quick clicks keep counting up
// (3, 4, …), so every second press of a series is a double click.
constexpr const char* drag_region_script = R"js((() => {
  const post = (cmd) => window.webkit.messageHandlers.ombrelin.postMessage({cmd, args: {}}).catch(() => {});
  const controls = 'button, input, select, textarea, a, [data-no-drag]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-drag-region]') || event.target.closest(controls)) return;
    post(event.detail % 2 === 0 ? 'shell:window.toggle_maximize' : 'shell:window.start_dragging');
  }, true);
})();)js";

// The value as JSON text; the script engine's reason when it cannot be written (a value that
// refers to itself, or one nested deeper than the engine's stack), so that such arguments fail
// the call instead of passing as none at all.
// Every call through the handler first has its message's nesting measured: a value nested some
// ten thousand levels deep makes the web process drop the call (its promise never settles) or
// end altogether, before the shell ever sees it. Such calls are refused at once instead; values
// are measured as the web process copies them, each object once; raw bytes hold no nesting and
// are not walked. 1000 levels are far more than the back end reads (128) and far fewer than the
// web process fails at. The guard sits on the handlers' prototype: the handler object itself is
// made anew after a garbage collection, and would lose a property set on it.
constexpr const char* nesting_guard_script = R"js((() => {
  const handler = window.webkit?.messageHandlers?.ombrelin;
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  const limit = 1000;
  const tooDeep = (message) => {
    const seen = new Set();
    const stack = [[message, 0]];
    while (stack.length > 0) {
      const [value, depth] = stack.pop();
      if (typeof value !== 'object' || value === null || seen.has(value)) continue;
      if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) continue;
      if (depth >= limit) return true;
      seen.add(value);
      for (const member of Object.values(value)) stack.push([member, depth + 1]);
    }
    return false;
  };
  prototype.postMessage = function (message) {
    return tooDeep(message)
      ? Promise.reject(new Error('the arguments cannot be written as JSON: they nest deeper than ' + limit + ' levels'))
      : post.call(this, message);
  };
})();)js";

std::expected<std::string, std::string> json_of(JSCValue* value) {
    gchar* text = jsc_value_to_json(value, 0);
    if (text != nullptr) {
        std::string json = text;
        g_free(text);
        return json;
    }
    std::string reason = "the arguments cannot be written as JSON";
    JSCContext* context = jsc_value_get_context(value);
    if (JSCException* exception = jsc_context_get_exception(context); exception != nullptr) {
        if (const char* message = jsc_exception_get_message(exception); message != nullptr) {
            reason += ": " + core::quoted_excerpt(message);
        }
        jsc_context_clear_exception(context);
    }
    return std::unexpected(reason);
}

struct Message {
    std::string command;
    std::variant<std::string, RawBytesPayload> payload;
};

std::expected<Message, std::string> read_message(JSCValue* message) {
    if (!jsc_value_is_object(message)) return std::unexpected(std::string("a bridge message must be an object"));
    JSCValue* command = jsc_value_object_get_property(message, "cmd");
    // The name as bytes with their length: a NUL inside it stays part of the name, so that
    // "tags\0" is no command at all instead of `tags`.
    GBytes* name = jsc_value_is_string(command) ? jsc_value_to_string_as_bytes(command) : nullptr;
    g_object_unref(command);
    if (name == nullptr) return std::unexpected(std::string("a bridge message needs a string cmd"));
    gsize length = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(name, &length));
    Message read{std::string(bytes != nullptr ? bytes : "", length), std::string("{}")};
    g_bytes_unref(name);
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_array_buffer(args) || jsc_value_is_typed_array(args)) {
        read.payload = RawBytesPayload{};
    } else if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
        auto json = json_of(args);
        if (!json) {
            g_object_unref(args);
            return std::unexpected(std::move(json.error()));
        }
        read.payload = std::move(*json);
    }
    g_object_unref(args);
    return read;
}

void invoke(State& state, std::uint64_t call, std::string command, std::variant<std::string, RawBytesPayload> payload) {
    if (command.starts_with(shell_prefix)) {
        state.pending[call].shell_operation = true;
        const auto* arguments = std::get_if<std::string>(&payload);
        run_shell_operation(state, call, std::string_view(command).substr(shell_prefix.size()),
                            arguments != nullptr ? *arguments : std::string("{}"));
        return;
    }
    if (!state.invoke_handler) {
        answer_call(state, call, std::unexpected("Command " + core::quoted_excerpt(command) + " not found"));
        return;
    }
    // The reply may be called from any thread; it carries only the call's number and the answer.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto queue = state.queue;
    auto name = core::quoted_excerpt(command);
    auto reply_guard = std::shared_ptr<void>(nullptr, [queue, call, answered, name](void*) {
        if (!answered->exchange(true)) {
            queue->push(AnswerItem{call, std::unexpected("Command " + name + " ended without an answer")});
        }
    });
    Invocation invocation{std::move(command), std::move(payload),
                          [queue, call, answered, reply_guard](InvocationAnswer answer) {
                              if (answered->exchange(true)) return;
                              queue->push(AnswerItem{call, std::move(answer)});
                          }};
    reply_guard.reset();
    state.invoke_handler(std::move(invocation));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (!shows_app_page(state)) {
        webkit_script_message_reply_return_error_message(reply, "messages are taken from the app's own page only");
        return TRUE;
    }
    auto read = read_message(message);
    if (!read) {
        webkit_script_message_reply_return_error_message(reply, read.error().c_str());
        return TRUE;
    }
    const std::uint64_t call = state.next_call++;
    state.pending.emplace(call, PendingCall{webkit_script_message_reply_ref(reply),
                                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), false});
    if (!state.setup_done) {
        state.early_calls.push_back(EarlyCall{call, std::move(read->command), std::move(read->payload)});
        return TRUE;
    }
    invoke(state, call, std::move(read->command), std::move(read->payload));
    return TRUE;
}

void dispatch_event(State& state, const EventItem& event) {
    if (!shows_app_page(state)) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(event.payload.c_str()));
    webkit_web_view_call_async_javascript_function(state.view, event_body, -1, g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void connect_bridge(State& state, WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ombrelin", G_CALLBACK(on_message), &state);
    const auto& development = state.context->config.development_url;
    const std::string development_pattern = development ? *development + "*" : "";
    const gchar* allowed[] = {"app://main/*", development ? development_pattern.c_str() : nullptr, nullptr};
    for (const char* source : {nesting_guard_script, drag_region_script}) {
        WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
}

void answer_call(State& state, std::uint64_t call, const InvocationAnswer& answer) {
    auto found = state.pending.find(call);
    if (found == state.pending.end()) return;
    PendingCall pending = found->second;
    state.pending.erase(found);
    if (answer) {
        // The answer goes as its JSON text, which the page parses: WebKit copies a string across
        // at once, where a parsed value is rebuilt property by property on both sides (most of a
        // large answer's round trip).
        JSCValue* value = jsc_value_new_string(pending.context, answer->c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, answer.error().c_str());
    }
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
    if (!pending.shell_operation && !state.command_answered) {
        state.command_answered = true;
        log_mark(state, "first command answered");
    }
}

void dispatch_early_calls(State& state) {
    auto calls = std::exchange(state.early_calls, {});
    for (auto& early : calls) invoke(state, early.call, std::move(early.command), std::move(early.payload));
}

void consume_ui_item(State& state, UiItem&& item) {
    if (auto* answer = std::get_if<AnswerItem>(&item)) {
        answer_call(state, answer->call, answer->answer);
    } else if (auto* event = std::get_if<EventItem>(&item)) {
        dispatch_event(state, *event);
    } else {
        present_main_window(state);
    }
}

}  // namespace ombrelin::app
