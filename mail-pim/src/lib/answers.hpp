#pragma once
// What the Graph and Google senders and operations share: the HTTP request of a provider
// request, the reading of the answer, the guard of the paging loops, and the addresses of
// Google's calendars and events.

#include "mail_pim/client.hpp"
#include "mail_pim/requests.hpp"

#include "mail_core/http_client.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ombrelin::pim::detail {

// The transfer of one request: the bearer token, the given headers, Content-Type with a body.
template <class Client>
core::HttpRequest http_request(const Client& client, PimRequest request, std::vector<std::string> headers);

// A provider's mapping of a failure status and its message to the error.
using Refusal = core::CoreError (*)(long status, const std::string& message);

// "503 Service Unavailable", "599 <unknown status code>".
std::string status_text(long status);

// Transport failures become Network with libcurl's text; a success is its JSON or none when
// blank; any other status goes through the provider's mapping.
PimAnswer read_answer(std::expected<core::HttpReply, core::HttpFailure> reply, Refusal refusal);

// The items of a page's array member, moved out of the page.
void take_items(core::JsonNode& page, std::string_view key, std::vector<core::JsonNode>& items);

// {calendar}/calendars/<calendar>, and that with /events/<event>: the ids checked and encoded.
std::expected<std::string, core::CoreError> google_calendar_url(const GoogleClient& client, std::string_view calendar_id);
std::expected<std::string, core::CoreError> google_event_url(const GoogleClient& client, std::string_view calendar_id,
                                                             std::string_view event_id);

// Ends a listing that would not end: a page key (address or token) that came before, or more
// than 10000 pages. Keys are kept, so memory stays bounded by the page limit.
class PageSequence {
public:
    explicit PageSequence(std::string_view provider) : provider_(provider) {}
    std::optional<core::CoreError> next(const std::optional<std::string>& key);

private:
    std::string provider_;
    std::unordered_set<std::string> keys_;
    std::size_t pages_ = 0;
};

}  // namespace ombrelin::pim::detail
