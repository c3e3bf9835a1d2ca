/*
 * Reads and writes server settings and addresses as JSON, with text-level wrappers around them.
 * Each reader is a RecordReader built once as a function-local static and then reused. Its field
 * names must match the member names the matching writer emits, or JSON written by one side will
 * not read back through the other.
 */
#include "mail_core/account.hpp"

#include "mail_core/json_record.hpp"

namespace ombrelin::core {

// A function-local static is initialized once even when the first calls are concurrent, as the
// language guarantees.
JsonResult<ServerConfig> JsonRead<ServerConfig>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader = RecordReader<ServerConfig>("struct ServerConfig")
                                   .field("host", &ServerConfig::host)
                                   .field("port", &ServerConfig::port)
                                   .field("security", &ServerConfig::security);
    return reader.read(node, context);
}

void JsonWrite<ServerConfig>::write(JsonWriter& writer, const ServerConfig& config) {
    writer.begin_object()
        .member("host", config.host)
        .member("port", config.port)
        .member("security", config.security)
        .end_object();
}

JsonResult<Address> JsonRead<Address>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader =
        RecordReader<Address>("struct Address").field("name", &Address::name).field("email", &Address::email);
    return reader.read(node, context);
}

void JsonWrite<Address>::write(JsonWriter& writer, const Address& address) {
    writer.begin_object().member("name", address.name).member("email", address.email).end_object();
}

// Thin wrappers between values and JSON text through write_json and read_json_text; a failed parse
// is reported as the JsonError of the expected result.
std::string write_server_config_json(const ServerConfig& config) { return write_json(config); }

std::expected<ServerConfig, JsonError> parse_server_config_json(std::string_view text) {
    return read_json_text<ServerConfig>(text);
}

std::string write_address_list_json(const std::vector<Address>& addresses) { return write_json(addresses); }

std::expected<std::vector<Address>, JsonError> parse_address_list_json(std::string_view text) {
    return read_json_text<std::vector<Address>>(text);
}

std::string write_string_list_json(const std::vector<std::string>& texts) { return write_json(texts); }

// Reads a provider from an nlohmann::json value that is already parsed, rather than from text.
std::expected<Provider, JsonError> provider_from_json(const nlohmann::json& value) {
    return read_json_value<Provider>(value);
}

}  // namespace ombrelin::core
