/*
 * Exercises loading, parsing, writing and saving of OAuth client registrations in a fresh
 * temporary folder per test, with a defaults file holding built-in entries for both providers.
 * load_oauth_clients lays the user file over those defaults provider by provider.
 * save_oauth_client checks its input, reads the user file, merges one provider and replaces the
 * file with mode 0600. Failures carry AuthErrorKind::OAuthConfig or a plain string, begin with the
 * file path where one applies, and quote none of the file's text.
 */
#include "mail_auth/oauth_clients.hpp"

#include "mail_core/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ombrelin::auth {
namespace {

namespace fs = std::filesystem;

// These mirror what SetUp writes into the defaults file, so equality with them shows the defaults
// took effect.
const OAuthClient builtin_google{"123456789012-abc.apps.example.test", std::string("GOCSPX-builtin"), std::nullopt};
const OAuthClient builtin_microsoft{"00000000-0000-4000-8000-000000000000", std::nullopt, std::string("common")};

class OAuthClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
        char name[] = "/tmp/ombrelin-oauth-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        // The config subfolder is not created here, so tests can observe how saving creates it.
        file = dir / "config" / "oauth-clients.toml";
        defaults = dir / "oauth-clients.defaults.toml";
        write(defaults,
              "[google]\nclient_id = \"" + builtin_google.client_id + "\"\nclient_secret = \"GOCSPX-builtin\"\n\n"
              "[microsoft]\nclient_id = \"" + builtin_microsoft.client_id + "\"\ntenant = \"common\"\n");
    }
    void TearDown() override {
        ::chmod(file.c_str(), 0600);
        fs::remove_all(dir);
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }

    fs::path dir, file, defaults;
};

// An absent user file is not an error: the defaults apply. With no defaults either, the set is
// empty and oauth_client_for returns nullptr.
TEST_F(OAuthClientsTest, WithoutAFileTheDefaultsApplyAndWithoutDefaultsNothingDoes) {
    const auto loaded = load_oauth_clients(file, defaults);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (OAuthClients{builtin_google, builtin_microsoft}));
    EXPECT_EQ(*oauth_client_for(*loaded, OAuthProvider::Google), builtin_google);

    const auto bare = load_oauth_clients(file, dir / "absent.toml");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, OAuthClients{});
    EXPECT_EQ(oauth_client_for(*bare, OAuthProvider::Microsoft), nullptr);
}

// A broken defaults file does not fail the call; it yields no built-in entries and logs one
// warning under target mail_auth.
TEST_F(OAuthClientsTest, UnreadableDefaultsGiveNoneAndOneWarning) {
    write(defaults, "[google\n");
    core::LogCapture log;
    EXPECT_EQ(load_builtin_oauth_clients(defaults), OAuthClients{});
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, core::LogLevel::warn);
    EXPECT_EQ(records[0].target, "mail_auth");
    EXPECT_TRUE(records[0].message.starts_with("built-in OAuth clients unreadable: OAuth configuration: ")) << records[0].message;
}

// Top-level keys and unknown tables are ignored. A google entry with a blank id (space and tab)
// falls back to the built-in entry whole, so its own secret is dropped. The microsoft entry
// replaces its default whole, losing the default tenant and keeping its id untrimmed.
TEST_F(OAuthClientsTest, FileEntriesReplaceDefaultsWholeAndBlankIdsFallBack) {
    write(file,
          "top = 1\n[other]\nx = 2\n"
          "[google]\nclient_id = \" \\t\"\nclient_secret = \"dropped\"\n"
          "[microsoft]\nclient_id = \"  mine  \"\nextra = true\n");
    const auto loaded = load_oauth_clients(file, defaults);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->google, builtin_google);
    EXPECT_EQ(loaded->microsoft, (OAuthClient{"  mine  ", std::nullopt, std::nullopt}));
    EXPECT_EQ(oauth_client_for(*loaded, OAuthProvider::Microsoft)->client_id, "  mine  ");
}

// An array gives its fields by position: the first is client_id and the second client_secret.
TEST_F(OAuthClientsTest, ReadsInlineTablesAndArrays) {
    const auto clients = parse_oauth_clients(
        "google = { client_id = \"g\", tenant = \"t\" }\nmicrosoft = [\"m\", \"s\"]\n");
    ASSERT_TRUE(clients);
    EXPECT_EQ(*clients, (OAuthClients{OAuthClient{"g", std::nullopt, std::string("t")},
                                      OAuthClient{"m", std::string("s"), std::nullopt}}));
}

// Each malformed input fails the whole load rather than just its provider, with the path first and
// a fragment naming the fault.
TEST_F(OAuthClientsTest, UnreadableFilesFailTheWholeLoadWithThePathAndThePlace) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[google\n", "line 1"},
        {"[google]\nclient_secret = \"s\"\n", "missing field `client_id`"},
        {"[google]\nclient_id = 5\n", "invalid type: integer"},
        {"google = \"x\"\n", "expected a table"},
        {"microsoft = []\n", "invalid length 0"},
        {"\xFF\n", "not valid UTF-8"},
    };
    for (const auto& [text, fragment] : cases) {
        write(file, text);
        const auto loaded = load_oauth_clients(file, defaults);
        ASSERT_FALSE(loaded) << text;
        EXPECT_EQ(loaded.error().kind, AuthErrorKind::OAuthConfig);
        EXPECT_EQ(loaded.error().detail.rfind(file.string() + ": ", 0), 0u) << loaded.error().detail;
        EXPECT_NE(loaded.error().detail.find(fragment), std::string::npos) << loaded.error().detail;
    }
}

// The reader's faults name their kind and place, never a fragment of the file, which holds secrets.
TEST_F(OAuthClientsTest, UnreadableFilesQuoteNothingOfTheirText) {
    // Each case puts the secret where the parser fails. The error must still locate the fault by
    // line or column.
    const std::string secret = "GOCSPX-Zq7RtW9xKpL3";
    const std::string whole = "[google]\nclient_id = \"123.apps\"\nclient_secret = \"" + secret + "\"\n";
    std::vector<std::pair<std::string, std::string>> cases{
        {"[google]\nclient_secret = " + secret + "\n", "at line 2, column 17"},
        {"[google]\nclient_secret = \"GOCS\\q" + secret + "\"\n", "unknown escape sequence at line 2"},
        {"[google]\n" + secret + "\n", "expected '=' at line 2"},
        {"[google]\nclient_secret = \"a\"\nclient_secret = \"" + secret + "\"\n", "cannot redefine existing string at line 3"},
        {"[" + secret + "\n", "expected ']' at line 1"},
    };
    for (std::size_t length = whole.find(secret); length < whole.size() - 1; ++length) {
        cases.emplace_back(whole.substr(0, length), "encountered end-of-file at line 3");
    }
    for (const auto& [text, fragment] : cases) {
        write(file, text);
        const auto loaded = load_oauth_clients(file, defaults);
        ASSERT_FALSE(loaded) << text;
        EXPECT_NE(loaded.error().detail.find(fragment), std::string::npos) << loaded.error().detail;
        // Checking every 4-character slice catches even partial quoting of the secret.
        for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
            EXPECT_EQ(loaded.error().detail.find(secret.substr(at, 4)), std::string::npos) << loaded.error().detail;
        }
    }
}

TEST_F(OAuthClientsTest, AFileThatCannotBeReadIsAnErrorNotAbsent) {
    write(file, "[google]\nclient_id = \"g\"\n");
    ::chmod(file.c_str(), 0);
    if (::geteuid() == 0) {
        // root reads anything; a folder in place of the file fails the read the same way.
        fs::remove(file);
        fs::create_directories(file);
    }
    const auto loaded = read_oauth_clients(file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().detail.rfind(file.string() + ": ", 0), 0u);
    // Saving reads the file first, so it fails with the same formatted error the read gives.
    const auto saved = save_oauth_client(file, defaults, core::Provider::gmail, "id", std::nullopt, std::nullopt);
    EXPECT_EQ(saved.error(), format_auth_error(loaded.error()));
}

// Written layout: the header, then [google] before [microsoft], keys in the order client_id,
// client_secret, tenant, unset optionals left out, quotes escaped, UTF-8 kept raw. Reading it back
// gives the same clients.
TEST_F(OAuthClientsTest, WriterLaysOutTablesAndKeysInOrder) {
    const OAuthClients clients{OAuthClient{"g-id", std::string("g \"secret\""), std::string("t\xC3\xA4")},
                               OAuthClient{"m-id", std::nullopt, std::nullopt}};
    ASSERT_TRUE(write_oauth_clients(clients, file));
    const std::string text = read(file);
    EXPECT_EQ(text,
              "# Ombrelin: OAuth app registrations (no passwords or tokens in here).\n"
              "# Tokens are stored in the system keyring, not in this file.\n\n"
              "[google]\nclient_id = \"g-id\"\nclient_secret = \"g \\\"secret\\\"\"\ntenant = \"t\xC3\xA4\"\n\n"
              "[microsoft]\nclient_id = \"m-id\"\n");
    EXPECT_EQ(read_oauth_clients(file), clients);

    ASSERT_TRUE(write_oauth_clients(OAuthClients{}, file));
    // An empty set writes the header alone.
    EXPECT_EQ(read(file), oauth_clients_file_header);
}

TEST_F(OAuthClientsTest, SavingRewritesPrivatelyAndAtomically) {
    write(file, "# hand-written\n[google]\nclient_id = \"g\"\nunknown = 1\n");
    ::chmod(file.c_str(), 0644);
    struct stat before {};
    ::stat(file.c_str(), &before);

    // The id and tenant are trimmed, and an all-space secret counts as none.
    const auto merged = save_oauth_client(file, defaults, core::Provider::microsoft, "  m-id \n", std::string("  "),
                                          std::string(" contoso "));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (OAuthClients{OAuthClient{"g", std::nullopt, std::nullopt},
                                     OAuthClient{"m-id", std::nullopt, std::string("contoso")}}));
    // Hand-written comments and unknown keys are dropped, and only the file's own entries plus the
    // saved one are written.
    EXPECT_EQ(read(file), std::string(oauth_clients_file_header) +
                              "[google]\nclient_id = \"g\"\n\n[microsoft]\nclient_id = \"m-id\"\ntenant = \"contoso\"\n");

    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // A new inode shows the file was replaced by another rather than overwritten.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file is replaced, not rewritten in place";
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(OAuthClientsTest, SavingIntoAMissingFolderWritesOnlyTheFilesEntries) {
    // With umask 0, a 0700 folder shows that saving sets that mode itself.
    const mode_t previous = ::umask(0);  // the folder's mode must not depend on the umask
    const auto merged = save_oauth_client(file, defaults, core::Provider::gmail, "mine", std::string(" s "), std::nullopt);
    ::umask(previous);
    ASSERT_TRUE(merged);
    // The folder is created for the owner alone, the file as always.
    struct stat folder {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0600u);
    EXPECT_EQ(merged->google, (OAuthClient{"mine", std::string("s"), std::nullopt}));
    // The returned set includes the built-in microsoft entry, yet the file below holds only the
    // google entry.
    EXPECT_EQ(merged->microsoft, builtin_microsoft);
    EXPECT_EQ(read(file), std::string(oauth_clients_file_header) + "[google]\nclient_id = \"mine\"\nclient_secret = \"s\"\n");
}

// Every refusal here happens before any write, as the unchanged file shows at the end.
TEST_F(OAuthClientsTest, SaveRefusesBeforeTouchingTheFile) {
    write(file, "not toml [");
    // Providers without browser sign-in and a blank client id are refused with German messages
    // before the file is read.
    EXPECT_EQ(save_oauth_client(file, defaults, core::Provider::icloud, "", std::nullopt, std::nullopt).error(),
              "iCloud unterst\xC3\xBCtzt keine Browser-Anmeldung.");
    EXPECT_EQ(save_oauth_client(file, defaults, core::Provider::custom, "x", std::nullopt, std::nullopt).error(),
              "Other (IMAP/SMTP) unterst\xC3\xBCtzt keine Browser-Anmeldung.");
    EXPECT_EQ(save_oauth_client(file, defaults, core::Provider::gmail, " \t", std::nullopt, std::nullopt).error(),
              "Bitte eine Client-ID eintragen.");
    const auto broken = save_oauth_client(file, defaults, core::Provider::gmail, "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(broken);
    // The broken file is only reached after validation passes, and its error keeps the "OAuth
    // configuration: path: " prefix.
    EXPECT_EQ(broken.error().rfind("OAuth configuration: " + file.string() + ": ", 0), 0u);
    EXPECT_EQ(read(file), "not toml [");
}

TEST_F(OAuthClientsTest, FailedWritesNameTheirCauseAndLeaveNoTemporaryFile) {
    // A non-empty folder where the file belongs cannot be replaced, whoever runs the test.
    fs::create_directories(file / "occupied");
    const auto written = write_oauth_clients(OAuthClients{OAuthClient{"new", {}, {}}, {}}, file);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().detail.rfind(file.string() + ": ", 0), 0u) << written.error().detail;
    // The folder holds only "occupied", so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);

    // A regular file where a folder belongs: the detail is the system's text alone.
    write(dir / "plain", "x");
    // A regular file stands where a folder belongs, so creating the folders fails.
    const auto nested = write_oauth_clients(OAuthClients{}, dir / "plain" / "sub" / "oauth-clients.toml");
    ASSERT_FALSE(nested);
    // This failure's detail is the system's text alone, without the path.
    EXPECT_EQ(nested.error().detail.find(dir.string()), std::string::npos) << nested.error().detail;
}

// Even with broken defaults, loading with no user file succeeds and gives an empty set.
TEST_F(OAuthClientsTest, UnreadableDefaultsGiveNoBuiltInRegistrations) {
    write(defaults, "[google\n");
    const auto loaded = load_oauth_clients(file, defaults);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, OAuthClients{});
}

}  // namespace
}  // namespace ombrelin::auth
