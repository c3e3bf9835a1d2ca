/*
 * Checks the secret store's layout logic against an in-memory backend that records each entry
 * operation and can inject a failure per operation and entry name. Secrets are serialized to JSON.
 * JSON of up to 1000 characters lives in the account's main entry; longer JSON is cut into
 * 1000-character slices named key#1, key#2 and so on, written first, after which the main entry
 * records the part count. Storing first reads the main entry and removes any old parts and the
 * main entry before writing. Loading reads the main entry and, when it holds a part count, joins
 * the parts and parses them as one secret.
 */
#include "mail_auth/memory_secret_backend.hpp"
#include "mail_auth/secret_store.hpp"
#include "mail_core/unicode.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ombrelin::auth {
namespace {

using Calls = std::vector<std::pair<EntryOperation, std::string>>;

// The account id and its string form must match, because expected entry names are built from key.
const core::AccountId account = *core::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
const std::string key = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A password whose secret JSON is exactly `chars` characters long, made of `filler`.
std::string password_for_json_length(std::size_t chars, std::string_view filler = "a") {
    // frame is the JSON length of an empty password, 33 characters. The loop adds chars minus 33
    // fillers, so the JSON is exactly chars characters when the filler is one character needing no
    // escape. For chars of 33 or less the password stays empty, so the 10 case below is an empty
    // password.
    const std::size_t frame = write_secret_json(Secret::password("")).size();
    std::string password;
    for (std::size_t i = 0; i + frame < chars; ++i) password += filler;
    return password;
}

class SecretStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
    SecretStore store{backend};

    // Keeps only the write calls, in their order, dropping reads and deletes.
    Calls writes() const {
        Calls result;
        for (const auto& call : backend->calls) {
            if (call.first == EntryOperation::Write) result.push_back(call);
        }
        return result;
    }
};

TEST_F(SecretStoreTest, JsonFormsAreCompactWithKeysInOrderAndUtf8Unescaped) {
    // Quote, backslash and newline get short escapes, a control byte gets the u-escape form, and
    // non-ASCII UTF-8 passes through unescaped; '/' in the token is not escaped either.
    EXPECT_EQ(write_secret_json(Secret::password("p\"\\\n\x01\xC3\xA4")),
              R"({"kind":"password","password":"p\"\\\n\u0001)" "\xC3\xA4\"}");
    EXPECT_EQ(write_secret_json(Secret::oauth2("1//tok")), R"({"kind":"o_auth2","refresh_token":"1//tok"})");
    EXPECT_EQ(write_parts_json(3), R"({"parts":3})");
    // Readers ignore unknown keys and key order, but refuse a duplicate key and a kind whose own
    // field is missing.
    EXPECT_EQ(read_secret_json(R"({"extra":[1,{}],"password":"x","kind":"password"})"), Secret::password("x"));
    EXPECT_FALSE(read_secret_json(R"({"kind":"password","password":"x","password":"y"})"));
    EXPECT_FALSE(read_secret_json(R"({"kind":"o_auth2","password":"x"})"));
    EXPECT_EQ(read_parts_json(R"({"other":true,"parts":2})"), 2u);
}

// A stored secret that comes back cut short (a lost part, a damaged keyring) is refused without a
// fragment of it in the message, which reaches the account's failure and the log.
TEST_F(SecretStoreTest, ACutSecretIsRefusedWithoutAFragmentOfIt) {
    for (const Secret& secret : {Secret::password("Pw9#kQz7!mVx"), Secret::oauth2("1//0jSr1HvW1vAiIf4I")}) {
        const std::string whole = write_secret_json(secret);
        const std::string hidden = std::holds_alternative<Secret::Password>(secret.value)
                                       ? std::get<Secret::Password>(secret.value).password
                                       : std::get<Secret::OAuth2>(secret.value).refresh_token;
        // Every proper prefix, down to the empty string, must fail. The error may not contain any
        // four-character run of the hidden value.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const auto read = read_secret_json(whole.substr(0, length));
            ASSERT_FALSE(read) << whole.substr(0, length);
            for (std::size_t at = 0; at + 4 <= hidden.size(); ++at) {
                EXPECT_EQ(read.error().find(hidden.substr(at, 4)), std::string::npos) << read.error();
            }
        }
    }
}

TEST_F(SecretStoreTest, RoundTripsBothKindsAtTheSplitBoundaries) {
    // 1000 and 1001 straddle the one-entry limit, and 2000 and 2001 the two-part limit. The
    // password uses a multi-byte filler so characters and bytes differ, while the refresh token is
    // chars copies of 't' plus its frame.
    for (const std::size_t chars : {10u, 1000u, 1001u, 2000u, 2001u, 2500u}) {
        for (const auto& secret : {Secret::password(password_for_json_length(chars, "\xC3\xA4")),
                                   Secret::oauth2(std::string(chars, 't'))}) {
            ASSERT_TRUE(store.store_secret(account, secret));
            EXPECT_EQ(store.load_secret(account), secret) << chars;
        }
    }
}

TEST_F(SecretStoreTest, ExactlyAThousandCharactersStayInOneEntry) {
    const auto secret = Secret::password(password_for_json_length(1000, "\xC3\xA4"));
    ASSERT_TRUE(store.store_secret(account, secret));
    // With the 967-character password the JSON is exactly 1000 characters, so only the main entry
    // is written.
    EXPECT_EQ(writes(), (Calls{{EntryOperation::Write, key}}));
    EXPECT_EQ(backend->entries.at(key), write_secret_json(secret));
}

TEST_F(SecretStoreTest, LongerSecretsAreSplitIntoCharacterSlicesWrittenBeforeTheMainEntry) {
    for (const std::size_t chars : {1001u, 2500u}) {
        backend->entries.clear();
        backend->calls.clear();
        const auto secret = Secret::password(password_for_json_length(chars, "\xE2\x82\xAC"));
        const std::string json = write_secret_json(secret);
        ASSERT_TRUE(store.store_secret(account, secret));

        // For 2500 this gives three parts of 1000, 1000 and 500 characters. Slices are counted in
        // characters, not bytes, so a multi-byte filler character is never cut in half.
        const std::size_t parts = (chars + 999) / 1000;
        Calls expected;
        std::string joined;
        for (std::size_t n = 1; n <= parts; ++n) {
            const std::string name = key + "#" + std::to_string(n);
            expected.emplace_back(EntryOperation::Write, name);
            const std::string& slice = backend->entries.at(name);
            EXPECT_EQ(core::char_count(slice), n < parts ? 1000u : chars - 1000 * (parts - 1));
            joined += slice;
        }
        // The main entry comes after all parts, so its part count appears only once every part is
        // written.
        expected.emplace_back(EntryOperation::Write, key);
        EXPECT_EQ(writes(), expected);
        EXPECT_EQ(joined, json);
        EXPECT_EQ(backend->entries.at(key), write_parts_json(parts));
    }
}

TEST_F(SecretStoreTest, APartOverTheSizeLimitStopsTheStoreAndLeavesNoMainEntry) {
    // The first slice is ASCII; the second is mostly characters outside the BMP, which need four
    // bytes each in UTF-16.
    std::string password = password_for_json_length(1000);
    // The JSON totals 1900 characters. Slice #1 is 1000 ASCII characters, 2000 bytes in UTF-16.
    // Slice #2 holds the 900 added characters at four bytes each, about 3600 bytes, past the 2560
    // limit.
    for (int i = 0; i < 900; ++i) password += "\xF0\x9F\x98\x80";
    ASSERT_TRUE(store.store_secret(account, Secret::password("old")));

    EXPECT_EQ(store.store_secret(account, Secret::password(password)).error(),
              AuthError::credential_store(
                  "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"));
    // Part #1 stays written while #2 and the main entry do not. The old secret was removed before
    // writing began, so loading now finds no credentials at all.
    EXPECT_TRUE(backend->entries.contains(key + "#1"));
    EXPECT_FALSE(backend->entries.contains(key + "#2"));
    EXPECT_FALSE(backend->entries.contains(key));
    EXPECT_EQ(store.load_secret(account).error(), AuthError::no_credentials());
}

TEST_F(SecretStoreTest, AFailingPartWriteIsReturnedAndNoMainEntryIsWritten) {
    const auto failure = AuthError::credential_store("Platform secure storage failure: disk full");
    // Only the write of part #2 fails. The 2500 'r's make 2537 characters of JSON, which is three
    // parts.
    backend->fault = [&](EntryOperation op, const std::string& user) -> std::optional<AuthError> {
        if (op == EntryOperation::Write && user == key + "#2") return failure;
        return std::nullopt;
    };
    EXPECT_EQ(store.store_secret(account, Secret::oauth2(std::string(2500, 'r'))).error(), failure);
    // Writing stops at the failing part; part #3 and the main entry are never attempted.
    EXPECT_EQ(writes(), (Calls{{EntryOperation::Write, key + "#1"}, {EntryOperation::Write, key + "#2"}}));
    EXPECT_FALSE(backend->entries.contains(key));
}

TEST_F(SecretStoreTest, AFailingRemovalOfTheOldSecretWritesNothing) {
    ASSERT_TRUE(store.store_secret(account, Secret::oauth2(std::string(2500, 'r'))));
    backend->calls.clear();
    const auto failure = AuthError::credential_store("Couldn't access platform secure storage: gone");
    // The removal of the old secret's part #2 fails after part #1 has already been deleted.
    backend->fault = [&](EntryOperation op, const std::string& user) -> std::optional<AuthError> {
        if (op == EntryOperation::Delete && user == key + "#2") return failure;
        return std::nullopt;
    };
    EXPECT_EQ(store.store_secret(account, Secret::password("new")).error(), failure);
    // Once a removal fails, the store returns before any write.
    EXPECT_TRUE(writes().empty());
    // Part 1 is gone, the main entry stays: the old secret now reads as incomplete.
    backend->fault = nullptr;
    EXPECT_EQ(store.load_secret(account).error(), AuthError::credential_store("secret part missing"));
}

TEST_F(SecretStoreTest, AShortSecretReplacingASplitOneRemovesEveryOldEntryFirst) {
    ASSERT_TRUE(store.store_secret(account, Secret::oauth2(std::string(2500, 'r'))));
    backend->calls.clear();
    ASSERT_TRUE(store.store_secret(account, Secret::password("short")));
    // The store reads the main entry to learn the old part count, deletes the parts in ascending
    // order and then the main entry, and only then writes the new one. The old 2537-character JSON
    // had three parts, hence #3.
    EXPECT_EQ(backend->calls, (Calls{{EntryOperation::Read, key},
                                     {EntryOperation::Delete, key + "#1"},
                                     {EntryOperation::Delete, key + "#2"},
                                     {EntryOperation::Delete, key + "#3"},
                                     {EntryOperation::Delete, key},
                                     {EntryOperation::Write, key}}));
    EXPECT_EQ(backend->entries.size(), 1u);
    EXPECT_EQ(store.load_secret(account), Secret::password("short"));
}

TEST_F(SecretStoreTest, AMissingPartFailsTheLoadButNotTheDelete) {
    ASSERT_TRUE(store.store_secret(account, Secret::oauth2(std::string(2500, 'r'))));
    // Removing part #2 by hand stands for a damaged keyring.
    backend->entries.erase(key + "#2");
    EXPECT_EQ(store.load_secret(account).error(), AuthError::credential_store("secret part missing"));
    // Deleting goes on past the missing part and removes #1, #3 and the main entry.
    ASSERT_TRUE(store.delete_secret(account));
    EXPECT_TRUE(backend->entries.empty());
}

TEST_F(SecretStoreTest, NothingStored) {
    EXPECT_EQ(store.load_secret(account).error(), AuthError::no_credentials());
    // Deleting when nothing is stored counts as success, not as no_credentials.
    EXPECT_TRUE(store.delete_secret(account));
}

TEST_F(SecretStoreTest, CorruptMainEntriesReportTheSecondReadersMessage) {
    struct Case {
        std::string main;
        std::string fragment;
    };
    // The message checked is the part-count reader's. A zero count joins no parts, so the empty
    // text fails as a secret with an end-of-input error. A negative count is the wrong type for a
    // count.
    const std::vector<Case> cases{
        {R"({"kind":"token","password":"x"})", "missing field `parts`"},
        {"not json", "expected value at line 1"},
        {R"({"parts":0})", "EOF while parsing a value"},
        {R"({"parts":-1})", "invalid type"},
    };
    for (const auto& c : cases) {
        backend->entries = {{key, c.main}};
        const auto loaded = store.load_secret(account);
        ASSERT_FALSE(loaded) << c.main;
        EXPECT_EQ(loaded.error().kind, AuthErrorKind::CredentialStore);
        EXPECT_NE(loaded.error().detail.find(c.fragment), std::string::npos) << loaded.error().detail;
        // A main entry that is not a list of parts is removed alone.
        EXPECT_TRUE(store.delete_secret(account));
        EXPECT_TRUE(backend->entries.empty());
    }
}

TEST_F(SecretStoreTest, JoinedPartsThatAreNotASecretFail) {
    // The two parts join to a password kind with no password field; the error names only the
    // missing field.
    backend->entries = {{key, R"({"parts":2})"}, {key + "#1", R"({"kind":"pass)"}, {key + "#2", R"(word"})"}};
    const auto loaded = store.load_secret(account);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().detail, "missing field `password`");
}

TEST_F(SecretStoreTest, ReadFailuresArePassedOnUnchanged) {
    const auto failure = AuthError::credential_store("Couldn't access platform secure storage: no bus");
    // Every operation fails, and load, delete and store each return that same error unchanged.
    backend->fault = [&](EntryOperation, const std::string&) -> std::optional<AuthError> { return failure; };
    EXPECT_EQ(store.load_secret(account).error(), failure);
    EXPECT_EQ(store.delete_secret(account).error(), failure);
    EXPECT_EQ(store.store_secret(account, Secret::password("x")).error(), failure);
}

// The writer alternates secrets of three and two parts while loads run on this thread. Each load
// must give one whole secret, never parts of both mixed with the other's part count.
TEST_F(SecretStoreTest, ConcurrentLoadsNeverSeeAHalfRewrittenSecret) {
    const auto first = Secret::oauth2(std::string(2500, 'a'));
    const auto second = Secret::oauth2(std::string(1500, 'b'));
    ASSERT_TRUE(store.store_secret(account, first));
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.store_secret(account, i % 2 ? first : second));
    });
    for (int i = 0; i < 300; ++i) {
        const auto loaded = store.load_secret(account);
        ASSERT_TRUE(loaded) << format_auth_error(loaded.error());
        EXPECT_TRUE(*loaded == first || *loaded == second);
    }
    writer.join();
}

}  // namespace
}  // namespace ombrelin::auth
