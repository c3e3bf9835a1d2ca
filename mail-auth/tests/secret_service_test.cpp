/*
 * Runs the secret store against the real Secret Service backend, so every test needs a reachable
 * session keyring; the first test also calls the secret-tool program. The fixture gives each test
 * a fresh account id, whose string form is the entry key. entry_text reads raw entries so the
 * tests can check how a secret is laid out across main and part entries.
 */
#include "mail_auth/secret_store.hpp"

#include <ombrelin_testing/process.hpp>

#include <gtest/gtest.h>

namespace ombrelin::auth {
namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<SecretBackend> backend = make_secret_service_backend();
    SecretStore store{backend};
    core::AccountId account = core::new_id();
    std::string key = core::to_string(account);

    // Expects the backend read to succeed, and returns the entry's text, or nullopt when the entry
    // is absent or the read failed.
    std::optional<std::string> entry_text(const std::string& user_name) {
        auto text = backend->read_entry(*credential_entry(user_name));
        EXPECT_TRUE(text) << format_auth_error(text.error());
        return text ? *text : std::nullopt;
    }
};

TEST_F(SecretServiceTest, EntriesLiveInTheKeyringUnderTheirTargetNames) {
    ASSERT_TRUE(store.store_secret(account, Secret::password("p\xC3\xA4ss \"word\"")));
    // Another client of the same keyring finds the entry by its target name.
    const auto lookup = testing::run_process({"secret-tool", "lookup", "target", key + ".Ombrelin"});
    // The lookup prints the stored JSON verbatim, with multi-byte characters left unescaped and
    // quotes escaped.
    EXPECT_EQ(lookup.exit_code, 0);
    EXPECT_EQ(lookup.output, R"({"kind":"password","password":"p)" "\xC3\xA4" R"(ss \"word\""})");
    EXPECT_EQ(store.load_secret(account), Secret::password("p\xC3\xA4ss \"word\""));
}

TEST_F(SecretServiceTest, SplitSecretsRoundTripAndAreReplacedWhole) {
    std::string token;
    // Every third character is a three-byte one, 1200 characters in all. Wrapped in the
    // 37-character refresh-token JSON frame that makes 1237 characters, so the secret is split
    // into two parts.
    for (int i = 0; i < 1200; ++i) token += i % 3 ? "t" : "\xE2\x82\xAC";
    ASSERT_TRUE(store.store_secret(account, Secret::oauth2(token)));
    EXPECT_EQ(entry_text(key), R"({"parts":2})");
    EXPECT_TRUE(entry_text(key + "#2"));
    EXPECT_EQ(store.load_secret(account), Secret::oauth2(token));

    // Storing a short secret must delete both old parts, not merely overwrite the main entry.
    ASSERT_TRUE(store.store_secret(account, Secret::oauth2("short")));
    EXPECT_EQ(entry_text(key + "#1"), std::nullopt);
    EXPECT_EQ(entry_text(key + "#2"), std::nullopt);
    EXPECT_EQ(store.load_secret(account), Secret::oauth2("short"));
}

TEST_F(SecretServiceTest, DeleteRemovesEveryEntryAndMissingSecretsAreNoCredentials) {
    EXPECT_EQ(store.load_secret(account).error(), AuthError::no_credentials());
    EXPECT_TRUE(store.delete_secret(account));
    // A 3000-character password makes 3033 characters of JSON, which is four parts, so the loop
    // checks the main entry and parts #1 to #4.
    ASSERT_TRUE(store.store_secret(account, Secret::password(std::string(3000, 'x'))));
    ASSERT_TRUE(store.delete_secret(account));
    for (const auto& name : {key, key + "#1", key + "#2", key + "#3", key + "#4"}) {
        EXPECT_EQ(entry_text(name), std::nullopt) << name;
    }
    EXPECT_EQ(store.load_secret(account).error(), AuthError::no_credentials());
}

TEST_F(SecretServiceTest, AccountsDoNotSeeEachOthersSecrets) {
    // Storing and deleting a second account's secret must leave this account's entry untouched,
    // since entries are named by each account's own id.
    const core::AccountId other = core::new_id();
    ASSERT_TRUE(store.store_secret(account, Secret::password("mine")));
    ASSERT_TRUE(store.store_secret(other, Secret::oauth2("theirs")));
    ASSERT_TRUE(store.delete_secret(other));
    EXPECT_EQ(store.load_secret(account), Secret::password("mine"));
    EXPECT_EQ(store.load_secret(other).error(), AuthError::no_credentials());
}

}  // namespace
}  // namespace ombrelin::auth
