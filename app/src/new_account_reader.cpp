/*
 * Reads a NewAccount from a JSON node by mapping each named member onto its field, and exposes
 * that read to the app as new_account_from_json. The reader is a function-local static, built on
 * first use and reused afterwards.
 */
#include "app_bridge/new_account.hpp"

#include "mail_core/json_record.hpp"

namespace ombrelin::core {

JsonResult<app::NewAccount> JsonRead<app::NewAccount>::read(const JsonNode& node, const JsonReadContext& context) {
    using app::NewAccount;
    static const auto reader = RecordReader<NewAccount>("struct NewAccount")
                                   .field("name", &NewAccount::name)
                                   .field("email", &NewAccount::email)
                                   .field("username", &NewAccount::username)
                                   .field("password", &NewAccount::password)
                                   .field("provider", &NewAccount::provider)
                                   .field("imap", &NewAccount::imap)
                                   .field("smtp", &NewAccount::smtp)
                                   .field("color", &NewAccount::color);
    return reader.read(node, context);
}

}  // namespace ombrelin::core

namespace ombrelin::app {

// A missing or ill-typed member comes back as the result's error, not as an exception.
core::JsonResult<NewAccount> new_account_from_json(const nlohmann::json& value) {
    return core::read_json_value<NewAccount>(value);
}

}  // namespace ombrelin::app
