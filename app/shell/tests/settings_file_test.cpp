// The test build's settings file: what it sets, and that a mistake in it is never ignored.
#include "settings_file.hpp"

#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <string>

namespace ombrelin::app {
namespace {

// The test CA writes its certificate into the temporary directory, so ca_file names a readable
// file; two token hosts and oauth_defaults are set beside it.
TEST(SettingsFile, PointsStartUpAtLoopbackServers) {
    const testing::TempDir dir("ombrelin-settings");
    const testing::TestCa ca(dir.path());
    testing::write_file(dir / "settings.json", R"({
        "ca_file": ")" + ca.certificate().string() + R"(",
        "token_hosts": {"google_token": "https://127.0.0.1:4431", "microsoft_login": "https://127.0.0.1:4432"},
        "oauth_defaults": "/tmp/defaults.toml"
    })");
    auto settings = read_settings_file(dir / "settings.json");
    ASSERT_TRUE(settings) << settings.error();
    // Giving a ca_file leaves the transport with a non-null tls.
    EXPECT_NE(settings->transport.tls, nullptr);
    EXPECT_EQ(settings->token_endpoint.ca_file, ca.certificate());
    EXPECT_EQ(settings->token_endpoint.hosts.google_token, "https://127.0.0.1:4431");
    EXPECT_EQ(settings->token_endpoint.hosts.microsoft_login, "https://127.0.0.1:4432");
    // A host left out of token_hosts keeps its OAuthHosts default.
    EXPECT_EQ(settings->token_endpoint.hosts.google_accounts, auth::OAuthHosts{}.google_accounts);
    EXPECT_EQ(settings->oauth_defaults, "/tmp/defaults.toml");
}

// Each case is refused with an exact message: misspelled keys at the top level or inside
// token_hosts, wrong JSON types, and an unreadable ca_file. A non-object and malformed JSON share
// one message. The same file is rewritten for every case.
TEST(SettingsFile, AnyMistakeIsAnError) {
    const testing::TempDir dir("ombrelin-settings");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"ca_fiel": "/x"})", "settings: unknown key ca_fiel"},
        {R"({"token_hosts": {"google": "https://x"}})", "settings: unknown key token_hosts.google"},
        {R"({"token_hosts": ["https://x"]})", "settings: token_hosts must be an object"},
        {R"({"oauth_defaults": 3})", "settings: oauth_defaults must be a string"},
        {R"({"ca_file": ")" + (dir / "missing.pem").string() + R"("})",
         "settings: cannot read " + (dir / "missing.pem").string()},
        {"[]", "settings: " + (dir / "settings.json").string() + " is not a JSON object"},
        {"{", "settings: " + (dir / "settings.json").string() + " is not a JSON object"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        testing::write_file(dir / "settings.json", text);
        auto settings = read_settings_file(dir / "settings.json");
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), error);
    }
    // A missing settings file gives the same cannot read message as a missing ca_file.
    EXPECT_EQ(read_settings_file(dir / "none.json").error(), "settings: cannot read " + (dir / "none.json").string());
}

}  // namespace
}  // namespace ombrelin::app
