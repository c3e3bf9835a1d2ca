// Requests to Google Calendar and Google People.
#include "mail_pim/requests.hpp"

#include "../lib/answers.hpp"
#include "mail_pim/ids.hpp"
#include "mail_pim/lenient_json.hpp"

namespace ombrelin::pim {

namespace asio = boost::asio;

namespace {

// Maps a refused answer's HTTP status and message to a core error. 400, 409 and 412 become invalid
// input. 401 and 403 become an auth error, with a fixed re-sign-in text when the message mentions
// insufficient or scope. 404 and 410 become not_found, which google_delete_event treats as
// success. Any other status becomes a network error carrying the status text.
core::CoreError google_refusal(long status, const std::string& message) {
    switch (status) {
        case 400:
        case 409:
        case 412: return core::CoreError::invalid_input(message);
        case 401:
        case 403:
            if (message.find("insufficient") != std::string::npos || message.find("scope") != std::string::npos) {
                return core::CoreError::auth(
                    "Google erlaubt Ombrelin noch keinen Zugriff auf Kalender und Kontakte. Bitte das Gmail-Konto "
                    "einmal neu anmelden (Konto hinzufügen mit derselben Adresse) und die Zugriffe erlauben.");
            }
            return core::CoreError::auth("Google verweigert den Zugriff: " + message);
        case 404:
        case 410: return core::CoreError::not_found(message);
        default: return core::CoreError::network("Google " + detail::status_text(status) + ": " + message);
    }
}

core::HttpRequest google_http_request(const GoogleClient& client, PimRequest request) {
    return detail::http_request(client, std::move(request), std::vector<std::string>());
}

}  // namespace

namespace detail {

// id_path_segment turns the calendar id into one path segment; an id it rejects fails before any
// URL is built.
std::expected<std::string, core::CoreError> google_calendar_url(const GoogleClient& client,
                                                                std::string_view calendar_id) {
    auto calendar = id_path_segment(calendar_id);
    if (!calendar) return std::unexpected(std::move(calendar.error()));
    return client.settings.calendar_base + "/calendars/" + *calendar;
}

std::expected<std::string, core::CoreError> google_event_url(const GoogleClient& client, std::string_view calendar_id,
                                                             std::string_view event_id) {
    auto calendar = google_calendar_url(client, calendar_id);
    // The calendar error is returned as it is.
    if (!calendar) return calendar;
    auto event = id_path_segment(event_id);
    if (!event) return std::unexpected(std::move(event.error()));
    return *calendar + "/events/" + *event;
}

}  // namespace detail

// Every Google request goes through here: the request is built, the transfer is awaited, and
// read_answer classifies failures with google_refusal.
asio::awaitable<PimAnswer> google_send(GoogleClient client, PimRequest request) {
    core::HttpRequest http = google_http_request(client, std::move(request));
    co_return detail::read_answer(co_await core::http_transfer(std::move(http)), google_refusal);
}

asio::awaitable<std::expected<core::JsonNode, core::CoreError>> google_get(GoogleClient client, std::string url) {
    PimAnswer answer = co_await google_send(std::move(client), make_pim_request("GET", std::move(url)));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // A successful answer may carry no JSON body; for a GET that counts as invalid input.
    if (!*answer) co_return std::unexpected(core::CoreError::invalid_input("leere Antwort"));
    co_return std::move(**answer);
}

// base_url must already hold a query, because page tokens are appended with '&'. Before each
// fetch, pages.next gets the previous token (none the first time) and can end the loop with an
// error. Each page's items under item_key are appended in order, and the loop ends when a page has
// no nextPageToken.
asio::awaitable<PimItems> google_get_paged(GoogleClient client, std::string base_url, std::string item_key) {
    detail::PageSequence pages("Google");
    std::vector<core::JsonNode> items;
    std::string url = base_url;
    std::optional<std::string> token;
    for (;;) {
        if (auto refused = pages.next(token)) co_return std::unexpected(std::move(*refused));
        auto page = co_await google_get(client, url);
        if (!page) co_return std::unexpected(std::move(page.error()));
        detail::take_items(*page, item_key, items);
        const std::string* next = json_text(json_member(&*page, "nextPageToken"));
        if (next == nullptr) co_return std::move(items);
        token = *next;
        // Each later URL is base_url plus the encoded token, not the previous URL, so tokens never
        // pile up.
        url = base_url + "&pageToken=" + encode_query_value(*next);
    }
}

asio::awaitable<std::expected<core::JsonNode, core::CoreError>> google_get_event(GoogleClient client,
                                                                                 std::string calendar_id,
                                                                                 std::string event_id) {
    auto url = detail::google_event_url(client, calendar_id, event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    co_return co_await google_get(std::move(client), std::move(*url));
}

asio::awaitable<std::expected<void, core::CoreError>> google_patch_event(GoogleClient client, std::string calendar_id,
                                                                         std::string event_id, std::string body) {
    auto url = detail::google_event_url(client, calendar_id, event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    // The answer body is not read; only success or failure is passed on.
    PimAnswer answer =
        co_await google_send(std::move(client), make_pim_request("PATCH", *url + "?sendUpdates=all", std::move(body)));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return std::expected<void, core::CoreError>();
}

}  // namespace ombrelin::pim
