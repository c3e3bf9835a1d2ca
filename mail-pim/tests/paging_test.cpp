/*
 * Checks the paged listing readers of both providers against scripted fake servers. Each test
 * scripts pages on a fake, runs graph_get_paged or google_get_paged to completion through
 * run_awaitable, reduces the items to their "n" members with numbers, and then reads the fake's
 * request log. Graph pages are followed through their @odata.nextLink, while Google pages append
 * the percent-encoded nextPageToken to the first URL. The log checks show which requests were
 * never sent: none after a failing page, a repeated link or token, or a link leaving the Graph
 * base. The last test drives detail::PageSequence directly to pin down its page cap.
 */
#include "mail_pim/requests.hpp"

#include "lib/answers.hpp"
#include "mail_pim/lenient_json.hpp"
#include "pim_test_support.hpp"

#include <ombrelin_testing/run_awaitable.hpp>

#include <set>

namespace ombrelin::pim {
namespace {

using core::CoreError;
using testing::run_awaitable;
using test::certificates;

// The "n" members of the items, in order; or the error.
std::expected<std::vector<std::string>, CoreError> numbers(const PimItems& items) {
    // An error of the whole listing passes through unchanged, so a test can compare the result
    // with std::unexpected directly.
    if (!items) return std::unexpected(items.error());
    std::vector<std::string> result;
    // An item that is not an object, or lacks a text "n", gives an empty string instead of being
    // skipped, so the result keeps one entry per item; the value-less page test shows this as "x",
    // "".
    for (const core::JsonNode& item : *items) result.emplace_back(json_text_or_empty(json_member(&item, "n")));
    return result;
}

std::vector<std::string> items(std::initializer_list<std::string_view> names) {
    std::vector<std::string> result;
    // Names are pasted in without JSON escaping, so they must hold no quote or backslash; "a"
    // becomes {"n":"a"}.
    for (const std::string_view name : names) result.push_back(R"({"n":")" + std::string(name) + R"("})");
    return result;
}

// Each member is left out when its argument is empty, and the comma appears only when both are
// present: ("", link) gives {"@odata.nextLink":"link"}, ("[1]", "") gives {"value":[1]}, and two
// empty arguments give {}.
std::string graph_page(std::string_view value, std::string_view next_link) {
    std::string page = "{";
    if (!value.empty()) page += R"("value":)" + std::string(value);
    if (!next_link.empty()) page += std::string(value.empty() ? "" : ",") + R"("@odata.nextLink":")" + std::string(next_link) + '"';
    return page + "}";
}

class GraphPagingTest : public ::testing::Test {
protected:
    // Prepends the fake's origin, so tests write targets as paths, and blocks until the listing
    // coroutine has finished.
    PimItems list(const std::string& target) { return run_awaitable(graph_get_paged(client, fake.origin() + target)); }

    // The fake is declared before the client so it is constructed first; graph_client reads its
    // origin, which a later-built fake would not have yet.
    testing::FakeGraph fake{certificates().server};
    GraphClient client = test::graph_client(fake);
};

TEST_F(GraphPagingTest, AllPagesAreReadOverOneConnection) {
    // Five items at two per page make three pages (a b, c d, e), hence three requests.
    fake.list("/v1.0/me/calendars?$top=2", items({"a", "b", "c", "d", "e"}), 2);
    EXPECT_EQ(numbers(list("/v1.0/me/calendars?$top=2")), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].target, "/v1.0/me/calendars?$top=2&$skiptoken=3");
    // Every logged request must share the first request's connection, so the pages reuse one
    // connection instead of opening one per page.
    for (const auto& request : log) EXPECT_EQ(request.connection, log[0].connection) << request.target;
}

TEST_F(GraphPagingTest, APageWithoutValueGoesOnAndAPageWithoutLinkEnds) {
    // The first page has a link but no value and the listing still goes on; the second has a value
    // but no link, so it ends after exactly two requests.
    fake.answer("GET", "/v1.0/p1", 200, graph_page("", fake.origin() + "/v1.0/p2"));
    fake.answer("GET", "/v1.0/p2", 200, graph_page(R"([{"n":"x"},"not an object"])", ""));
    const auto listed = numbers(list("/v1.0/p1"));
    EXPECT_EQ(listed, (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(GraphPagingTest, AFailingPageFailsTheWholeListing) {
    fake.answer("GET", "/v1.0/p1", 200, graph_page(R"([{"n":"a"}])", fake.origin() + "/v1.0/p2"));
    // Once the second page fails, the item already read from the first page is dropped and only
    // the error comes back.
    fake.refuse("GET", "/v1.0/p2", 503, "later");
    EXPECT_EQ(numbers(list("/v1.0/p1")),
              std::unexpected(CoreError::network("Microsoft Graph 503 Service Unavailable: later")));
    // Scripting the second page again as an empty 204 shows that an empty page is an error too,
    // not a quiet end.
    fake.answer("GET", "/v1.0/p2", 204, "");
    EXPECT_EQ(numbers(list("/v1.0/p1")), std::unexpected(CoreError::invalid_input("leere Antwort")));
}

TEST_F(GraphPagingTest, NextLinksAreFollowedOnlyBelowTheGraphBase) {
    const std::string port = std::to_string(fake.server().port());
    const std::string elsewhere = "Microsoft Graph: nächste Seite auf fremdem Server";
    struct Row {
        std::string link;
        bool followed;
    };
    const std::vector<Row> rows{
        {"https://127.0.0.1:" + port + "/v1.0/next", true},
        {"HTTPS://127.0.0.1:" + port + "/v1.0/next?$skip=1", true},
        {"https://localhost:" + port + "/v1.0/next", false},
        {"https://127.0.0.1:" + std::to_string(fake.server().port() + 1) + "/v1.0/next", false},
        {"https://127.0.0.1/v1.0/next", false},
        {"http://127.0.0.1:" + port + "/v1.0/next", false},
        {"https://127.0.0.1:" + port + "/beta/next", false},
        {"https://127.0.0.1:" + port + "/v1.0", false},
        {"https://127.0.0.1:" + port + "/v1.0x/next", false},
        {"https://127.0.0.1:" + port + "/v1.0/../beta/next", false},
        {"https://user@127.0.0.1:" + port + "@evil.example/v1.0/next", false},
        {"/v1.0/next", false},
        {"not a link", false},
    };
    // Both followed links land on one of these two targets, which answer with a value but no link,
    // so each followed listing ends after its second page.
    fake.answer("GET", "/v1.0/next", 200, R"({"value":[{"n":"second"}]})");
    fake.answer("GET", "/v1.0/next?$skip=1", 200, R"({"value":[{"n":"second"}]})");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        // The first page is scripted again for every row with that row's link, so each listing
        // starts fresh.
        fake.answer("GET", "/v1.0/first", 200, graph_page(R"([{"n":"first"}])", row.link));
        // Counting from here keeps the check per row, although the log grows across all rows.
        const std::size_t before = fake.requests().size();
        const auto listed = numbers(list("/v1.0/first"));
        if (row.followed) {
            EXPECT_EQ(listed, (std::vector<std::string>{"first", "second"}));
            EXPECT_EQ(fake.requests().size(), before + 2);
        } else {
            EXPECT_EQ(listed, std::unexpected(CoreError::network(elsewhere)));
            EXPECT_EQ(fake.requests().size(), before + 1) << "nothing is sent to a foreign address";
        }
    }
}

TEST_F(GraphPagingTest, ARepeatedLinkEndsTheListing) {
    // p1 links to p2 and p2 back to p1; the listing stops when p1's link comes round again, before
    // a third request is sent.
    fake.answer("GET", "/v1.0/p1", 200, graph_page(R"([{"n":"a"}])", fake.origin() + "/v1.0/p2"));
    fake.answer("GET", "/v1.0/p2", 200, graph_page(R"([{"n":"b"}])", fake.origin() + "/v1.0/p1"));
    EXPECT_EQ(numbers(list("/v1.0/p1")), std::unexpected(CoreError::network("Microsoft Graph: Seitenfolge wiederholt sich")));
    EXPECT_EQ(fake.requests().size(), 2u);
}

class GooglePagingTest : public ::testing::Test {
protected:
    // key names the member that holds a page's items: "items" for the calendar listings,
    // "connections" for the People connections listing.
    PimItems list(const std::string& target, std::string key = "items") {
        return run_awaitable(google_get_paged(client, fake.origin() + target, std::move(key)));
    }

    testing::FakeGoogle fake{certificates().server};
    GoogleClient client = test::google_client(fake);
};

TEST_F(GooglePagingTest, FurtherPagesAreAskedOnTheBaseWithTheEncodedToken) {
    const std::string base = "/calendar/v3/calendars/primary/events?singleEvents=true";
    fake.answer("GET", base, 200, R"({"items":[{"n":"a"}],"nextPageToken":"t/1+="})");
    // "t/1+=" goes out as t%2F1%2B%3D and "t 2" as t%202, and each token is appended to the first
    // URL, not to the previous page's URL.
    fake.answer("GET", base + "&pageToken=t%2F1%2B%3D", 200, R"({"items":[{"n":"b"},{"n":"c"}],"nextPageToken":"t 2"})");
    // A null nextPageToken ends the listing, and the empty items list adds nothing.
    fake.answer("GET", base + "&pageToken=t%202", 200, R"({"items":[],"nextPageToken":null})");
    EXPECT_EQ(numbers(list(base)), (std::vector<std::string>{"a", "b", "c"}));
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].target, base + "&pageToken=t%202");
}

TEST_F(GooglePagingTest, GeneratedListingsAndTheirItemKeys) {
    // Three items at two per page give two pages under the "connections" key.
    fake.list("/v1/people/me/connections?pageSize=2", "connections", items({"p", "q", "r"}), 2);
    EXPECT_EQ(numbers(list("/v1/people/me/connections?pageSize=2", "connections")),
              (std::vector<std::string>{"p", "q", "r"}));
    // A listing with no items yields an empty vector, not an error.
    fake.list("/calendar/v3/users/me/calendarList?maxResults=250", "items", {}, 250);
    EXPECT_EQ(numbers(list("/calendar/v3/users/me/calendarList?maxResults=250")), std::vector<std::string>());
}

TEST_F(GooglePagingTest, AFailingPageOrARepeatedTokenEndsTheListing) {
    const std::string base = "/calendar/v3/users/me/calendarList?maxResults=250";
    fake.answer("GET", base, 200, R"({"items":[{"n":"a"}],"nextPageToken":"again"})");
    // A 410 refusal becomes a not_found error that carries the provider's message.
    fake.refuse("GET", base + "&pageToken=again", 410, "Sync token is no longer valid");
    EXPECT_EQ(numbers(list(base)), std::unexpected(CoreError::not_found("Sync token is no longer valid")));
    // The second page now answers with the very token it was asked with. The listing stops there,
    // so this run sends only the base and "again" requests, four in all together with the first
    // run's two.
    fake.answer("GET", base + "&pageToken=again", 200, R"({"items":[{"n":"b"}],"nextPageToken":"again"})");
    EXPECT_EQ(numbers(list(base)), std::unexpected(CoreError::network("Google: Seitenfolge wiederholt sich")));
    EXPECT_EQ(fake.requests().size(), 4u);
}

TEST(PageSequence, EndsAfterTenThousandPages) {
    detail::PageSequence pages("Google");
    // The first call, without a token, counts as page one, so tokens for pages 2 to 10000 pass and
    // the call for page 10001 is refused; every token differs, so the repeat check never fires.
    EXPECT_EQ(pages.next(std::nullopt), std::nullopt);
    for (int page = 2; page <= 10000; ++page) ASSERT_EQ(pages.next("token " + std::to_string(page)), std::nullopt) << page;
    EXPECT_EQ(pages.next("token 10001"), CoreError::network("Google: mehr als 10000 Seiten"));
}

}  // namespace
}  // namespace ombrelin::pim
