/*
 * Reads the test build's JSON settings file into AppSettings and accepts three keys. ca_file loads
 * a PEM file into the transport's TLS settings and also records the path for the token endpoint.
 * token_hosts replaces the three OAuth host URLs, and oauth_defaults records a path. Every error
 * text starts with "settings: ". The first bad value, non-string value or unknown key ends the
 * read. The keys that are absent keep AppSettings' defaults.
 */
#include "settings_file.hpp"

#include <mail_proto/tls.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace ombrelin::app {
namespace {

using Json = nlohmann::json;

std::expected<std::string, std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the file in binary mode, so the text reaches the JSON parser or the TLS settings byte
    // for byte.
    if (!in) return std::unexpected("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::expected<std::string, std::string> text_value(const Json& value, const std::string& key) {
    if (!value.is_string()) return std::unexpected("settings: " + key + " must be a string");
    return value.get<std::string>();
}

std::expected<void, std::string> read_token_hosts(const Json& hosts, auth::OAuthHosts& into) {
    if (!hosts.is_object()) return std::unexpected(std::string("settings: token_hosts must be an object"));
    // Each value must be a string, and any key other than the three host names is rejected before
    // later keys are read.
    for (const auto& [key, value] : hosts.items()) {
        auto text = text_value(value, "token_hosts." + key);
        if (!text) return std::unexpected(text.error());
        if (key == "google_accounts") {
            into.google_accounts = *text;
        } else if (key == "google_token") {
            into.google_token = *text;
        } else if (key == "microsoft_login") {
            into.microsoft_login = *text;
        } else {
            return std::unexpected("settings: unknown key token_hosts." + key);
        }
    }
    return {};
}

}  // namespace

std::expected<AppSettings, std::string> read_settings_file(const std::filesystem::path& file) {
    auto text = read_text(file);
    if (!text) return std::unexpected("settings: " + text.error());
    // Parsing with exceptions turned off returns a discarded value on malformed JSON, which the
    // check below reports together with non-object documents.
    const Json settings = Json::parse(*text, nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) {
        return std::unexpected("settings: " + file.string() + " is not a JSON object");
    }
    AppSettings read;
    for (const auto& [key, value] : settings.items()) {
        if (key == "ca_file") {
            auto path = text_value(value, key);
            if (!path) return std::unexpected(path.error());
            auto pem = read_text(*path);
            if (!pem) return std::unexpected("settings: " + pem.error());
            // The PEM text becomes the single extra trust entry of a shared, immutable TLS
            // configuration. The token endpoint keeps only the path.
            read.transport.tls = std::make_shared<const proto::TlsClientConfig>(std::vector<std::string>{*pem});
            read.token_endpoint.ca_file = *path;
        } else if (key == "token_hosts") {
            if (auto hosts = read_token_hosts(value, read.token_endpoint.hosts); !hosts) return std::unexpected(hosts.error());
        } else if (key == "oauth_defaults") {
            auto path = text_value(value, key);
            if (!path) return std::unexpected(path.error());
            read.oauth_defaults = *path;
        } else {
            return std::unexpected("settings: unknown key " + key);
        }
    }
    return read;
}

}  // namespace ombrelin::app
