#pragma once
// Stand-ins for Microsoft Graph and for Google's Calendar and People APIs on a fake HTTPS server:
// scripted answers, the providers' error bodies, and generated listings paged the way each
// provider pages them. Targets are raw, from the server's root ("/v1.0/me/calendars?$top=100").

#include "ombrelin_testing/fake_https_server.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::testing {

// {"error":{"code":<HTTP status>,"message":<message>,"status":<status>}}
std::string provider_error_body(int http_status, std::string_view message, std::string_view status = "REFUSED");

// Answers with that status (and a neutral reason phrase: clients must not rely on it) and body.
CannedAnswer status_answer(int http_status, std::string_view body);

// What both fakes share: the server and the scripted answers on it.
class FakeWebApi {
public:
    explicit FakeWebApi(const ServerCertificate& certificate);

    FakeHttpsServer& server() { return server_; }
    std::vector<RecordedRequest> requests() { return server_.requests(); }
    // https://127.0.0.1:<port>
    std::string origin() const { return server_.base_url(); }

    void answer(std::string method, std::string target, int http_status, std::string_view body);
    // The provider's error body with that message.
    void refuse(std::string method, std::string target, int http_status, std::string_view message);

protected:
    FakeHttpsServer server_;
};

// Graph lives below "/v1.0"; unscripted targets get 404 with an error body.
class FakeGraph : public FakeWebApi {
public:
    static constexpr std::string_view base_path = "/v1.0";

    explicit FakeGraph(const ServerCertificate& certificate);
    std::string base_url() const { return origin() + std::string(base_path); }

    // The items (JSON texts) as a listing at `target`, `page_size` per page: each page has
    // "value", every page but the last an "@odata.nextLink" back to this server (the target
    // with "$skiptoken=<page number>" added).
    void list(const std::string& target, const std::vector<std::string>& items, std::size_t page_size);
    // The full address of a page of such a listing, counted from 1.
    std::string page_url(const std::string& target, std::size_t page) const;
};

// Calendar lives below "/calendar/v3", People below "/v1"; unscripted targets get 404.
class FakeGoogle : public FakeWebApi {
public:
    static constexpr std::string_view calendar_path = "/calendar/v3";
    static constexpr std::string_view people_path = "/v1";

    explicit FakeGoogle(const ServerCertificate& certificate);
    std::string calendar_base_url() const { return origin() + std::string(calendar_path); }
    std::string people_base_url() const { return origin() + std::string(people_path); }

    // The items as a listing at `target` (which carries a query) under `item_key` ("items",
    // "connections"), `page_size` per page; every page but the last has "nextPageToken"
    // "page-<next page number>", which the client sends back as "&pageToken=" on the target.
    void list(const std::string& target, std::string_view item_key, const std::vector<std::string>& items,
              std::size_t page_size);
    std::string page_target(const std::string& target, std::size_t page) const;
};

}  // namespace ombrelin::testing
