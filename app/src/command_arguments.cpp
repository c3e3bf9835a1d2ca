#include "command_arguments.hpp"

namespace ombrelin::app {

Payload::Payload(const std::variant<std::string, RawBytesPayload>& payload) {
    if (std::holds_alternative<RawBytesPayload>(payload)) {
        bytes_ = true;
        return;
    }
    auto parsed = nlohmann::json::parse(std::get<std::string>(payload), nullptr, false);
    if (parsed.is_object()) object_ = std::move(parsed);
}

std::expected<const nlohmann::json*, std::string> Payload::find(std::string_view command, std::string_view key) const {
    if (bytes_) {
        return std::unexpected("command " + std::string(command) + " expected a value for key " + std::string(key) +
                               " but the IPC call used a bytes payload");
    }
    if (!object_.is_object()) return nullptr;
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
