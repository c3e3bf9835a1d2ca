#pragma once
// The password account that the front end asks to add.

#include "mail_core/account.hpp"
#include "mail_core/json_reader.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ombrelin::app {

// Read as given: nothing is trimmed or tested for sense; the handler decides what a blank
// username or an absent colour means.
struct NewAccount {
    std::optional<std::string> name;
    std::string email;
    std::optional<std::string> username;
    std::string password;
    core::Provider provider = core::Provider::custom;
    core::ServerConfig imap;
    core::ServerConfig smtp;
    std::optional<std::string> color;
    friend bool operator==(const NewAccount&, const NewAccount&) = default;
};

// The argument `input` of add_account: an object by key or an array of the eight fields.
core::JsonResult<NewAccount> new_account_from_json(const nlohmann::json& value);

}  // namespace ombrelin::app

namespace ombrelin::core {

template <>
struct JsonRead<app::NewAccount> {
    static JsonResult<app::NewAccount> read(const JsonNode& node, const JsonReadContext& context);
};

}  // namespace ombrelin::core
