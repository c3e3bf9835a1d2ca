/*
 * Tests that split_url fills in the default port for the scheme, drops query and fragment, gives
 * "/" for an empty path and resolves dot segments, and that it refuses input without a scheme or
 * with a port above 65535.
 */
#include "mail_core/url.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(SplitUrl, FillsInThePortAndResolvesDotSegments) {
    struct Row {
        std::string_view url;
        std::string scheme;
        std::string host;
        unsigned port;
        std::string path;
    };
    // Port 443 for https and 80 for http when none is given; "/v1.0/../v2/x#frag" becomes "/v2/x"
    // because ".." removes "v1.0" and the fragment is cut off.
    for (const Row& row : {Row{"https://graph.microsoft.com/v1.0/me/events?$top=1", "https", "graph.microsoft.com", 443, "/v1.0/me/events"},
                           Row{"https://127.0.0.1:8443", "https", "127.0.0.1", 8443, "/"},
                           Row{"http://localhost/v1.0", "http", "localhost", 80, "/v1.0"},
                           Row{"https://h/v1.0/../v2/x#frag", "https", "h", 443, "/v2/x"}}) {
        const auto parts = split_url(row.url);
        ASSERT_TRUE(parts) << row.url;
        EXPECT_EQ(parts->scheme, row.scheme) << row.url;
        EXPECT_EQ(parts->host, row.host) << row.url;
        EXPECT_EQ(parts->port, row.port) << row.url;
        EXPECT_EQ(parts->path, row.path) << row.url;
    }
    // Refused: empty text, a bare path, a host without a scheme, and port 99999, which is over
    // 65535.
    for (const std::string_view refused : {"", "/v1.0/me", "graph.microsoft.com/v1.0", "https://h:99999/"}) {
        EXPECT_FALSE(split_url(refused)) << refused;
    }
}

}  // namespace
}  // namespace ombrelin::core
