#pragma once
// The one failure type that crosses from the back end to the front end.

#include <string>
#include <string_view>

namespace ombrelin::core {

enum class CoreErrorKind { NotFound, InvalidInput, Storage, Network, Auth };

struct CoreError {
    CoreErrorKind kind;
    std::string detail;

    static CoreError not_found(std::string detail) { return {CoreErrorKind::NotFound, std::move(detail)}; }
    static CoreError invalid_input(std::string detail) { return {CoreErrorKind::InvalidInput, std::move(detail)}; }
    static CoreError storage(std::string detail) { return {CoreErrorKind::Storage, std::move(detail)}; }
    static CoreError network(std::string detail) { return {CoreErrorKind::Network, std::move(detail)}; }
    static CoreError auth(std::string detail) { return {CoreErrorKind::Auth, std::move(detail)}; }

    friend bool operator==(const CoreError&, const CoreError&) = default;
};

// "not found: ", "invalid input: ", "storage: ", "network: " or "authentication failed: ",
// followed by the detail exactly as given.
std::string fmt_core_error(const CoreError& error);

}  // namespace ombrelin::core
