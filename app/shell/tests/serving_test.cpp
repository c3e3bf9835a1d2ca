// The embedded check page as the web view gets it: every file of the generated set, and the
// paths that must find nothing.
#include "app_shell/asset_serving.hpp"
#include "app_shell/content_policy.hpp"

#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <filesystem>
#include <string>

namespace ombrelin::app {
namespace {

// The directory named here holds the source files each served body is compared with.
const std::filesystem::path check_page = OMBRELIN_CHECK_PAGE_DIR;

// Builds a Content-Security-Policy hash source: SHA-256 of the text, base64-encoded and quoted as
// 'sha256-…'. The 32-byte digest encodes to 44 characters, which fits the 64-byte buffer together
// with the NUL that EVP_EncodeBlock writes.
std::string csp_hash(const std::string& text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    std::array<unsigned char, 64> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) + "'";
}

// The window size a Brotli stream declares in its first bits (RFC 7932, section 9.1).
int window_bits(std::string_view stream) {
    const auto first = static_cast<unsigned char>(stream.at(0));
    // Bit 0 clear means a 16-bit window. For 22 the low four bits are 1011: bit 0 set, then 5 in
    // bits 1 to 3, giving 17 + 5.
    if ((first & 1) == 0) return 16;
    const int next = (first >> 1) & 7;
    if (next != 0) return 17 + next;
    const int small = (first >> 4) & 7;
    return small == 0 ? 17 : 8 + small;
}

TEST(AssetServing, EveryFileOfTheSetIsServedAsItsSource) {
    const FrontEndAssets assets = front_end_assets();
    ASSERT_EQ(assets.table.size(), 3u);
    const std::string expected_types[][2] = {
        {"/check.css", "text/css; charset=utf-8"},
        {"/check.js", "text/javascript; charset=utf-8"},
        {"/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& [path, type] : expected_types) {
        SCOPED_TRACE(path);
        const AssetEntry* entry = find_asset(assets, path);
        ASSERT_NE(entry, nullptr);
        // Every entry of the set must be compressed with a 22-bit window.
        EXPECT_EQ(window_bits(entry->compressed), 22);
        const ServedAsset served = serve_asset(assets, configured_content_policy, path);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.content_type, type);
        EXPECT_EQ(served.body, testing::read_file(check_page / path.substr(1)));
        // Only the HTML entry carries a policy.
        EXPECT_EQ(served.policy.has_value(), path.ends_with(".html"));
    }
}

TEST(AssetServing, ThePolicyAdmitsExactlyTheSetsScripts) {
    const FrontEndAssets assets = front_end_assets();
    const std::string page = testing::read_file(check_page / "index.html");
    // Takes the text between the first <script> tag and the following </script>; the + 8 skips the
    // tag itself.
    const auto start = page.find("<script>") + 8;
    const std::string inline_script = page.substr(start, page.find("</script>", start) - start);
    const std::string script_hash = csp_hash(testing::read_file(check_page / "check.js"));

    ASSERT_EQ(assets.script_hashes.size(), 1u);
    EXPECT_EQ(assets.script_hashes[0], script_hash);
    const auto inline_hashes = inline_hashes_of(assets, "/index.html");
    ASSERT_EQ(inline_hashes.size(), 1u);
    EXPECT_EQ(inline_hashes[0], csp_hash(inline_script));

    // After 'self', script-src lists the external script's hash and then the inline script's hash,
    // in that order.
    EXPECT_EQ(serve_asset(assets, configured_content_policy, "/index.html").policy,
              "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; connect-src 'none'; frame-src 'self'; object-src 'none'; base-uri 'none'; "
              "script-src 'self' " + script_hash + " " + csp_hash(inline_script));
}

// Lookup is exact. Case changes, trailing slashes, dot segments, doubled slashes, queries, encoded
// bytes and files outside the set all give 404 with an empty body and no policy.
TEST(AssetServing, PathsOutsideTheTableAreNotFound) {
    const FrontEndAssets assets = front_end_assets();
    for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html", "/./index.html",
                             "/index.html/..", "//index.html", "/assets/index-DroSpcbK.js", "/check.js.map",
                             "/index.html?x=1", "/index.html%00"}) {
        SCOPED_TRACE(path);
        const ServedAsset served = serve_asset(assets, configured_content_policy, path);
        EXPECT_EQ(served.status, 404);
        EXPECT_TRUE(served.body.empty());
        EXPECT_FALSE(served.policy.has_value());
    }
}

TEST(AssetServing, ADamagedStreamIsAnErrorNotAPage) {
    EXPECT_FALSE(brotli_decompress("not brotli at all", 10));
    const AssetEntry* entry = find_asset(front_end_assets(), "/index.html");
    ASSERT_NE(entry, nullptr);
    // Asking for one byte more than the stored size, or feeding only half the stream, must fail
    // rather than yield a shorter page.
    EXPECT_FALSE(brotli_decompress(entry->compressed, entry->size + 1));
    EXPECT_FALSE(brotli_decompress(entry->compressed.substr(0, entry->compressed.size() / 2), entry->size));
}

}  // namespace
}  // namespace ombrelin::app
