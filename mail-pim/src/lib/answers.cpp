/*
 * Holds the plumbing that both providers' requests share. http_request turns a PimRequest into a
 * transfer that carries the client's bearer token, settings and connection pool. read_answer then
 * turns the reply into a PimAnswer; for statuses outside 2xx it hands the provider's Refusal a
 * message from pim_failure_message. In paging loops, take_items gathers each page's items, and
 * PageSequence stops a listing that repeats a page key or runs past 10000 pages.
 */
#include "answers.hpp"

#include "mail_pim/lenient_json.hpp"

#include "mail_core/json_reader.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace ombrelin::pim {

namespace detail {

namespace {

// The number of calls to PageSequence::next that succeed before it starts refusing.
constexpr std::size_t page_limit = 10000;
// Counted in code points, not bytes: the length of the prefix kept from a failure body that
// carries no JSON error message.
constexpr std::size_t message_characters = 200;

}  // namespace

// Consumes request and headers by value. The header order is Authorization, then the given headers
// in their order, then Content-Type only when a body is present. The reserve makes room for those
// two extra lines.
template <class Client>
core::HttpRequest http_request(const Client& client, PimRequest request, std::vector<std::string> headers) {
    core::HttpRequest http;
    http.method = std::move(request.method);
    http.url = std::move(request.url);
    // Appended behind the authorisation rather than inserted before it: GCC 12 at -O3 warns
    // falsely of a null dereference in the vector's insertion at the front.
    http.headers.reserve(headers.size() + 2);
    http.headers.push_back("Authorization: Bearer " + client.token);
    std::move(headers.begin(), headers.end(), std::back_inserter(http.headers));
    if (request.body) http.headers.emplace_back("Content-Type: application/json");
    http.body = std::move(request.body);
    http.ca_file = client.settings.ca_file;
    http.total_limit = client.settings.total_limit;
    http.connections = client.connections;
    return http;
}

// The template is defined only in this file, so these two client types are the only ones it can be
// called with.
template core::HttpRequest http_request(const GraphClient&, PimRequest, std::vector<std::string>);
template core::HttpRequest http_request(const GoogleClient&, PimRequest, std::vector<std::string>);

std::string status_text(long status) { return std::to_string(status) + " " + std::string(core::http_reason_phrase(status)); }

// Example: status 404 with body {"error":{"message":"x"}} becomes refusal(404, "x"). A 204 with a
// blank body becomes an empty optional. A 200 whose JSON is followed by more text fails with
// InvalidInput.
PimAnswer read_answer(std::expected<core::HttpReply, core::HttpFailure> reply, Refusal refusal) {
    if (!reply) return std::unexpected(core::CoreError::network(std::move(reply.error().message)));
    // Invalid UTF-8 is rewritten before anything reads the body, so both the failure message and
    // the parsed strings see valid text. Bodies that are already valid are moved rather than
    // copied.
    std::string text = core::is_valid_utf8(reply->body) ? std::move(reply->body) : core::to_valid_utf8(reply->body);
    if (reply->status < 200 || reply->status > 299) return std::unexpected(refusal(reply->status, pim_failure_message(text)));
    if (core::trim_white_space(text).empty()) return std::nullopt;
    auto root = core::parse_json_tree(text);
    if (!root) return std::unexpected(core::CoreError::invalid_input(std::move(root.error().message)));
    // check_json_end looks at what follows the parsed value, so extra text after one JSON document
    // is refused as InvalidInput.
    if (auto end = core::check_json_end(text, *root); !end) {
        return std::unexpected(core::CoreError::invalid_input(std::move(end.error().message)));
    }
    return std::optional<core::JsonNode>(std::move(*root));
}

// Appends to items, so one vector can gather every page of a listing. The array's elements are
// moved out, which leaves them moved-from in the page, so the page must not be read for them
// afterwards.
void take_items(core::JsonNode& page, std::string_view key, std::vector<core::JsonNode>& items) {
    if (page.kind != core::JsonKind::object) return;
    // The last member of that name counts, as everywhere in provider JSON.
    for (auto member = page.members.rbegin(); member != page.members.rend(); ++member) {
        if (member->name != key) continue;
        // A last member of that name that is not an array ends the search, even if an earlier
        // member of the same name is an array.
        if (member->value.kind != core::JsonKind::array) return;
        for (core::JsonNode& item : member->value.elements) items.push_back(std::move(item));
        return;
    }
}

std::optional<core::CoreError> PageSequence::next(const std::optional<std::string>& key) {
    // The key is recorded before the page limit is checked, so a key refused for the limit still
    // counts as seen. A call without a key only counts the page.
    if (key && !keys_.insert(*key).second) return core::CoreError::network(provider_ + ": Seitenfolge wiederholt sich");
    // pages_ reaches 10000 after 10000 accepted calls, so the 10001st call fails.
    if (pages_ == page_limit) {
        return core::CoreError::network(provider_ + ": mehr als " + std::to_string(page_limit) + " Seiten");
    }
    ++pages_;
    return std::nullopt;
}

}  // namespace detail

PimRequest make_pim_request(std::string method, std::string url, std::optional<std::string> body) {
    PimRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    return request;
}

// A JSON body with a string at error.message yields that message whole. Anything else, including
// JSON without that path, yields a prefix of the raw text.
std::string pim_failure_message(std::string_view answer_text) {
    if (auto root = core::parse_json_tree(answer_text); root && core::check_json_end(answer_text, *root)) {
        if (const std::string* message = json_text(json_path(&*root, {"error", "message"}))) return *message;
    }
    std::size_t end = 0;
    // Each step moves end by next_code_point, so the cut lands between code points. For example,
    // 300 one-byte characters keep 200 bytes, 300 two-byte characters keep 400 bytes, and a
    // shorter text is kept whole.
    for (std::size_t count = 0; count < detail::message_characters && end < answer_text.size(); ++count) {
        core::next_code_point(answer_text, end);
    }
    return std::string(answer_text.substr(0, end));
}

}  // namespace ombrelin::pim
