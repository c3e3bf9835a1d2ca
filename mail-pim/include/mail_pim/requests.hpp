#pragma once
// The requests to the providers: the senders with their headers, answer reading and error
// mapping, and the paging loops. Nothing here logs, retries, or keeps state between calls; the
// token never appears in a failure text.

#include "mail_pim/client.hpp"

#include "mail_core/error.hpp"
#include "mail_core/json_node.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::pim {

// A method ("GET", "POST", "PATCH", "DELETE"), a full address and an optional JSON body text.
struct PimRequest {
    std::string method = "GET";
    std::string url;
    std::optional<std::string> body;
};

// Built in a plain function: braced temporaries inside coroutine bodies miscompile on GCC 12.
PimRequest make_pim_request(std::string method, std::string url, std::optional<std::string> body = std::nullopt);

// The answer's JSON, or none for a success without a body.
using PimAnswer = std::expected<std::optional<core::JsonNode>, core::CoreError>;
using PimItems = std::expected<std::vector<core::JsonNode>, core::CoreError>;

// Asks Graph for date-times in `time_zone` and plain-text bodies. A zone name holding a control
// character, a double quote or a backslash is refused before sending with InvalidInput
// "ungültige Zeitzone „<name>“".
boost::asio::awaitable<PimAnswer> graph_send(GraphClient client, PimRequest request, std::string time_zone);
boost::asio::awaitable<PimAnswer> google_send(GoogleClient client, PimRequest request);

// A GET that needs a body: a success without one is InvalidInput "leere Antwort". Graph's
// date-times in UTC.
boost::asio::awaitable<std::expected<core::JsonNode, core::CoreError>> graph_get(GraphClient client, std::string url);
boost::asio::awaitable<std::expected<core::JsonNode, core::CoreError>> google_get(GoogleClient client, std::string url);

// Every element of the "value" arrays of all pages, following "@odata.nextLink" only to the
// Graph base's own server and path. A failing page fails the whole listing.
boost::asio::awaitable<PimItems> graph_get_paged(GraphClient client, std::string url);
// Every element of the `item_key` arrays of all pages; a further page is the base address (which
// carries a query) with "&pageToken=" and the encoded token.
boost::asio::awaitable<PimItems> google_get_paged(GoogleClient client, std::string base_url, std::string item_key);

// One event of a Google calendar as Google gives it, and the change of one (with invitations
// sent to the attendees; the answer's body is not read).
boost::asio::awaitable<std::expected<core::JsonNode, core::CoreError>> google_get_event(GoogleClient client,
                                                                                        std::string calendar_id,
                                                                                        std::string event_id);
boost::asio::awaitable<std::expected<void, core::CoreError>> google_patch_event(GoogleClient client,
                                                                                std::string calendar_id,
                                                                                std::string event_id,
                                                                                std::string body);

// The message of a failed answer: "error"."message" when the whole text is JSON and that is a
// string, else the first 200 characters of the text.
std::string pim_failure_message(std::string_view answer_text);

}  // namespace ombrelin::pim
