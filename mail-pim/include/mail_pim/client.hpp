#pragma once
// The calendar and contact client of one account: Microsoft Graph for Microsoft accounts, Google
// Calendar and People for Gmail accounts. A client lives for one refresh or one command.

#include "mail_core/account.hpp"
#include "mail_core/error.hpp"
#include "mail_core/http_client.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ombrelin::pim {

// Where the providers' APIs live and how requests to them are bounded. Set in code (tests point
// the bases at loopback fakes and give their CA); never read from the environment or a file.
struct PimSettings {
    std::string graph_base = "https://graph.microsoft.com/v1.0";
    std::string calendar_base = "https://www.googleapis.com/calendar/v3";
    std::string people_base = "https://people.googleapis.com/v1";
    std::filesystem::path ca_file;  // trust anchors; empty means the system's store
    std::chrono::milliseconds total_limit = std::chrono::seconds(30);  // per request, connecting to the last byte
};

// The access token (the bearer of every request), the settings, and the connections that the
// client's requests share, so that the pages of a listing go over one TLS connection.
struct GraphClient {
    std::string token;
    PimSettings settings;
    std::shared_ptr<core::HttpConnections> connections;
};

struct GoogleClient {
    std::string token;
    PimSettings settings;
    std::shared_ptr<core::HttpConnections> connections;
};

using PimClient = std::variant<GraphClient, GoogleClient>;

// Network with libcurl's text when the shared connections cannot be set up.
std::expected<GraphClient, core::CoreError> new_graph_client(std::string token, PimSettings settings = {});
std::expected<GoogleClient, core::CoreError> new_google_client(std::string token, PimSettings settings = {});

// Why an account gets no calendars and contacts: none for Gmail and Microsoft accounts signed in
// through OAuth, else InvalidInput "Kalender und Kontakte gibt es für <label> noch nicht".
std::optional<core::CoreError> pim_access_refusal(core::Provider provider, core::AuthKind auth);

}  // namespace ombrelin::pim
