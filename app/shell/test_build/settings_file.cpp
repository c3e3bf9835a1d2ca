#include "settings_file.hpp"

#include <mail_core/account.hpp>
#include <mail_core/json_reader.hpp>
#include <mail_proto/tls.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace ombrelin::app {
namespace {

using Json = nlohmann::json;

std::expected<std::string, std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::expected<std::string, std::string> text_value(const Json& value, const std::string& key) {
    if (!value.is_string()) return std::unexpected("settings: " + key + " must be a string");
    return value.get<std::string>();
}

// An object of text members, each written to the field its key names; any other key is a mistake.
std::expected<void, std::string> read_text_members(
    const Json& object, const std::string& name, std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    if (!object.is_object()) return std::unexpected("settings: " + name + " must be an object");
    for (const auto& [key, value] : object.items()) {
        auto text = text_value(value, name + "." + key);
        if (!text) return std::unexpected(text.error());
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& entry) { return entry.first == key; });
        if (field == fields.end()) return std::unexpected("settings: unknown key " + name + "." + key);
        *field->second = std::move(*text);
    }
    return {};
}

std::expected<core::ServerConfig, std::string> read_server(const Json& servers, const char* key) {
    if (!servers.contains(key)) return std::unexpected("settings: sign_in_servers." + std::string(key) + " is missing");
    auto server = core::read_json_value<core::ServerConfig>(servers.at(key));
    if (!server) return std::unexpected("settings: sign_in_servers." + std::string(key) + ": " + server.error().message);
    return *server;
}

// One IMAP and SMTP server for the first sign-in of every provider, so that the login of a new
// account reaches a loopback server.
std::expected<ServerPresets, std::string> read_sign_in_servers(const Json& servers) {
    if (!servers.is_object()) return std::unexpected(std::string("settings: sign_in_servers must be an object"));
    auto imap = read_server(servers, "imap");
    if (!imap) return std::unexpected(imap.error());
    auto smtp = read_server(servers, "smtp");
    if (!smtp) return std::unexpected(smtp.error());
    return [pair = std::pair{*imap, *smtp}](core::Provider) -> std::optional<std::pair<core::ServerConfig, core::ServerConfig>> {
        return pair;
    };
}

std::expected<void, std::string> read_token_hosts(const Json& hosts, auth::OAuthHosts& into) {
    return read_text_members(hosts, "token_hosts",
                             {{"google_accounts", &into.google_accounts},
                              {"google_token", &into.google_token},
                              {"microsoft_login", &into.microsoft_login}});
}

std::expected<void, std::string> read_pim_bases(const Json& bases, pim::PimSettings& into) {
    return read_text_members(
        bases, "pim_bases",
        {{"graph", &into.graph_base}, {"calendar", &into.calendar_base}, {"people", &into.people_base}});
}

}  // namespace

std::expected<AppSettings, std::string> read_settings_file(const std::filesystem::path& file) {
    auto text = read_text(file);
    if (!text) return std::unexpected("settings: " + text.error());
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
            read.transport.tls = std::make_shared<const proto::TlsClientConfig>(std::vector<std::string>{*pem});
            read.token_endpoint.ca_file = *path;
            read.pim.ca_file = *path;
        } else if (key == "token_hosts") {
            if (auto hosts = read_token_hosts(value, read.token_endpoint.hosts); !hosts) return std::unexpected(hosts.error());
        } else if (key == "pim_bases") {
            if (auto bases = read_pim_bases(value, read.pim); !bases) return std::unexpected(bases.error());
        } else if (key == "oauth_defaults") {
            auto path = text_value(value, key);
            if (!path) return std::unexpected(path.error());
            read.oauth_defaults = *path;
        } else if (key == "sign_in_servers") {
            auto presets = read_sign_in_servers(value);
            if (!presets) return std::unexpected(presets.error());
            read.sign_in_presets = std::move(*presets);
        } else {
            return std::unexpected("settings: unknown key " + key);
        }
    }
    return read;
}

}  // namespace ombrelin::app
