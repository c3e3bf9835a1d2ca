// Requests to Microsoft Graph.
#include "mail_pim/requests.hpp"

#include "../lib/answers.hpp"
#include "mail_pim/lenient_json.hpp"

#include "mail_core/json_messages.hpp"
#include "mail_core/unicode.hpp"
#include "mail_core/url.hpp"

namespace ombrelin::pim {

namespace asio = boost::asio;

namespace {

// Maps an HTTP error status to a CoreError. 400, 409 and 422 become invalid input, 401 and 403 an
// auth error naming the permissions needed, and 404 not found. Any other status, such as 500,
// becomes a network error carrying the status text.
core::CoreError graph_refusal(long status, const std::string& message) {
    switch (status) {
        case 400:
        case 409:
        case 422: return core::CoreError::invalid_input(message);
        case 401:
        case 403:
            return core::CoreError::auth("Microsoft Graph verweigert den Zugriff (" + message +
                                         "). Fehlt die Admin-Zustimmung für Calendars.ReadWrite / Contacts.ReadWrite?");
        case 404: return core::CoreError::not_found(message);
        default: return core::CoreError::network("Microsoft Graph " + detail::status_text(status) + ": " + message);
    }
}

// The zone name goes between double quotes into a header.
std::optional<core::CoreError> zone_refusal(std::string_view zone) {
    // Control bytes below 0x20, DEL, double quotes and backslashes are refused, since each could
    // break out of the quoted header value.
    for (const char c : zone) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            return core::CoreError::invalid_input("ungültige Zeitzone „" + core::quoted_excerpt(zone) + "“");
        }
    }
    return std::nullopt;
}

core::HttpRequest graph_http_request(const GraphClient& client, PimRequest request, const std::string& time_zone) {
    // One Prefer header names the zone for returned date-times and asks for body content as plain
    // text.
    std::vector<std::string> headers{"Prefer: outlook.timezone=\"" + time_zone + "\", outlook.body-content-type=\"text\""};
    return detail::http_request(client, std::move(request), std::move(headers));
}

// A next link is followed only to the Graph base's own scheme, host and port, below its path.
std::optional<core::CoreError> foreign_link(const std::string& graph_base, const std::string& link) {
    // Scheme and host compare case-insensitively and the port exactly. The base path gets a
    // trailing slash, so a base path /api accepts /api/me/events but not /apix/me. An unparseable
    // base or link counts as foreign.
    const auto base = core::split_url(graph_base);
    const auto next = core::split_url(link);
    std::string prefix = base ? base->path : std::string();
    if (!prefix.ends_with('/')) prefix += '/';
    if (base && next && core::to_lower_ascii(base->scheme) == core::to_lower_ascii(next->scheme) &&
        core::to_lower_ascii(base->host) == core::to_lower_ascii(next->host) && base->port == next->port &&
        next->path.starts_with(prefix)) {
        return std::nullopt;
    }
    return core::CoreError::network("Microsoft Graph: nächste Seite auf fremdem Server");
}

}  // namespace

asio::awaitable<PimAnswer> graph_send(GraphClient client, PimRequest request, std::string time_zone) {
    // The zone is checked before the request is built, because it goes into the header.
    if (auto refused = zone_refusal(time_zone)) co_return std::unexpected(std::move(*refused));
    core::HttpRequest http = graph_http_request(client, std::move(request), time_zone);
    co_return detail::read_answer(co_await core::http_transfer(std::move(http)), graph_refusal);
}

asio::awaitable<std::expected<core::JsonNode, core::CoreError>> graph_get(GraphClient client, std::string url) {
    // Every GET here asks for UTC, and a response without a JSON body becomes an error.
    PimAnswer answer = co_await graph_send(std::move(client), make_pim_request("GET", std::move(url)), "UTC");
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    if (!*answer) co_return std::unexpected(core::CoreError::invalid_input("leere Antwort"));
    co_return std::move(**answer);
}

asio::awaitable<PimItems> graph_get_paged(GraphClient client, std::string url) {
    detail::PageSequence pages("Microsoft Graph");
    std::vector<core::JsonNode> items;
    std::optional<std::string> next(std::move(url));
    for (;;) {
        // pages.next sees each URL before it is fetched and can refuse the sequence.
        if (auto refused = pages.next(next)) co_return std::unexpected(std::move(*refused));
        auto page = co_await graph_get(client, *next);
        if (!page) co_return std::unexpected(std::move(page.error()));
        // Each page's value items are appended in order. A page without a next link text ends the
        // loop.
        detail::take_items(*page, "value", items);
        const std::string* link = json_text(json_member(&*page, "@odata.nextLink"));
        if (link == nullptr) co_return std::move(items);
        // A next link outside the Graph base ends the whole listing with an error, and the items
        // collected so far are discarded.
        if (auto refused = foreign_link(client.settings.graph_base, *link)) co_return std::unexpected(std::move(*refused));
        next = *link;
    }
}

}  // namespace ombrelin::pim
