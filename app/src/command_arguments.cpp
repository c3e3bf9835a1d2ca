#include "command_arguments.hpp"

#include <mail_core/json_messages.hpp>

namespace ombrelin::app {

namespace {

// The reader's own message for a text that is not JSON, with the place where reading stopped.
std::string syntax_failure(std::string_view text) {
    auto tree = core::parse_json_tree(text);
    if (!tree) return std::move(tree.error().message);
    if (auto end = core::check_json_end(text, *tree); !end) return std::move(end.error().message);
    return "the arguments are not JSON";
}

// What the value is, as the readers name it: an array as a sequence, a scalar with its value.
std::string describe_top_level(const nlohmann::json& value) {
    if (value.is_array()) return "sequence";
    auto node = core::json_node_from_document(value);
    return node ? core::describe_json_value(*node) : std::string("value");
}

}  // namespace

Payload::Payload(const std::variant<std::string, RawBytesPayload>& payload) {
    if (std::holds_alternative<RawBytesPayload>(payload)) {
        bytes_ = true;
        return;
    }
    const std::string& text = std::get<std::string>(payload);
    // The parser keeps its own stack, so no nesting depth can exhaust the thread's.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        refusal_ = syntax_failure(text);
    } else if (!parsed.is_object()) {
        refusal_ = "invalid type: " + describe_top_level(parsed) + ", expected a map";
    } else {
        object_ = std::move(parsed);
    }
}

std::expected<const nlohmann::json*, std::string> Payload::find(std::string_view command, std::string_view key) const {
    if (bytes_) {
        return std::unexpected("command " + std::string(command) + " expected a value for key " + std::string(key) +
                               " but the IPC call used a bytes payload");
    }
    if (refusal_) return std::unexpected(*refusal_);
    const auto member = object_.find(std::string(key));
    if (member == object_.end()) return nullptr;
    return &*member;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

}  // namespace ombrelin::app
