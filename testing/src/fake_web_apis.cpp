/*
 * Scripts JSON web APIs on top of FakeHttpsServer. Each endpoint is a canned answer keyed by
 * method and target, and anything unscripted gets a 404 with a provider-style error body.
 * FakeGraph and FakeGoogle split a list of JSON items into pages and script one GET per page. Each
 * page except the last links to the next in that provider's own paging form, so a client that
 * follows the links walks every page.
 */
#include "ombrelin_testing/fake_web_apis.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrelin::testing {

namespace {

// The items of one page as a JSON array text.
std::string page_items(const std::vector<std::string>& items, std::size_t first, std::size_t count) {
    // Items are already JSON texts and are joined unchanged, so each must be valid JSON on its
    // own.
    std::string array = "[";
    for (std::size_t i = first; i < first + count; ++i) {
        if (i > first) array += ',';
        array += items[i];
    }
    return array + "]";
}

std::size_t page_count(std::size_t items, std::size_t page_size) {
    // Rounds up and gives at least one page: 5 items at size 2 give 3 pages, and 0 items give one
    // page with an empty array.
    return std::max<std::size_t>(1, (items + page_size - 1) / page_size);
}

}  // namespace

std::string provider_error_body(int http_status, std::string_view message, std::string_view status) {
    const nlohmann::json body{{"error", {{"code", http_status}, {"message", message}, {"status", status}}}};
    return body.dump();
}

CannedAnswer status_answer(int http_status, std::string_view body) {
    // The status line is the number followed by "Scripted", for example "404 Scripted".
    return {http_answer(std::to_string(http_status) + " Scripted", body)};
}

FakeWebApi::FakeWebApi(const ServerCertificate& certificate) : server_(certificate) {
    server_.set_answer(status_answer(404, provider_error_body(404, "nothing scripted here", "NOT_FOUND")));
}

void FakeWebApi::answer(std::string method, std::string target, int http_status, std::string_view body) {
    server_.script(std::move(method), std::move(target), status_answer(http_status, body));
}

void FakeWebApi::refuse(std::string method, std::string target, int http_status, std::string_view message) {
    answer(std::move(method), std::move(target), http_status, provider_error_body(http_status, message));
}

FakeGraph::FakeGraph(const ServerCertificate& certificate) : FakeWebApi(certificate) {}

std::string FakeGraph::page_url(const std::string& target, std::size_t page) const {
    if (page == 1) return origin() + target;
    // Page 1 is the plain target. Later pages add $skiptoken=N, joined with '&' if the target
    // already has a query and '?' if not: "/me/messages" page 2 becomes origin +
    // "/me/messages?$skiptoken=2".
    return origin() + target + (target.find('?') == std::string::npos ? "?" : "&") + "$skiptoken=" + std::to_string(page);
}

void FakeGraph::list(const std::string& target, const std::vector<std::string>& items, std::size_t page_size) {
    const std::size_t pages = page_count(items.size(), page_size);
    for (std::size_t page = 1; page <= pages; ++page) {
        const std::size_t first = (page - 1) * page_size;
        std::string body = R"({"@odata.context":"https://graph.microsoft.com/v1.0/$metadata","value":)" +
                           page_items(items, first, std::min(page_size, items.size() - first));
        // The next link is a full URL, origin included, while the scripted target below strips the
        // origin so it matches the request target the server sees.
        if (page < pages) body += R"(,"@odata.nextLink":)" + nlohmann::json(page_url(target, page + 1)).dump();
        body += '}';
        answer("GET", page_url(target, page).substr(origin().size()), 200, body);
    }
}

FakeGoogle::FakeGoogle(const ServerCertificate& certificate) : FakeWebApi(certificate) {}

std::string FakeGoogle::page_target(const std::string& target, std::size_t page) const {
    if (page == 1) return target;
    // Later pages are appended with '&', so the target given to list() is expected to carry a
    // query already.
    return target + "&pageToken=page-" + std::to_string(page);
}

void FakeGoogle::list(const std::string& target, std::string_view item_key, const std::vector<std::string>& items,
                      std::size_t page_size) {
    const std::size_t pages = page_count(items.size(), page_size);
    for (std::size_t page = 1; page <= pages; ++page) {
        const std::size_t first = (page - 1) * page_size;
        std::string body = "{" + nlohmann::json(item_key).dump() + ":" +
                           page_items(items, first, std::min(page_size, items.size() - first));
        // The token "page-N" is the same one page_target appends, so following it reaches the next
        // scripted page.
        if (page < pages) body += R"(,"nextPageToken":"page-)" + std::to_string(page + 1) + '"';
        body += '}';
        answer("GET", page_target(target, page), 200, body);
    }
}

}  // namespace ombrelin::testing
