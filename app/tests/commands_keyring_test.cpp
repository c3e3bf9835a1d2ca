// Adding and removing a password account with the desktop's Secret Service (gnome-keyring in the
// program's own D-Bus session) as the credential store.

#include "command_fixture.hpp"

#include <mail_store/migrate.hpp>

namespace ombrelin::app::test {
namespace {

class KeyringAccounts : public CommandTest {
public:
    // The fixture's engine and event receiver are reset first, and a replacement engine is then
    // built on the same database path with a secret store backed by the Secret Service, so every
    // load_secret in this file reads the keyring.
    void SetUp() override {
        engine.reset();
        receiver.reset();
        auto connection = store::open_store(dir / "ombrelin.db");
        ASSERT_TRUE(connection);
        engine = sync::new_sync_engine(std::move(*connection),
                                       std::make_shared<auth::SecretStore>(auth::make_secret_service_backend()), options);
        // The receiver is re-subscribed to the new engine's events, and state->engine makes the
        // commands reach this engine rather than the one the fixture built.
        receiver.emplace(engine->subscribe_events());
        state->engine = engine;
        start_dovecot();
    }
};

TEST_F(KeyringAccounts, ThePasswordLivesInTheKeyringFromAddToRemove) {
    // The IMAP settings carry the port of the running Dovecot, so both add_account calls log in
    // against a live server.
    const std::string imap = R"({"host": "localhost", "port": )" + std::to_string(dovecot->tls_port()) + R"(, "security": "tls"})";
    const auto added = call("add_account", R"({"input": {"email": "alice@example.org", "username": "alice", )"
                                           R"("password": "secret \u00E4\u00F6\u00FC", "provider": "custom", "imap": )" +
                                               imap + R"(, "smtp": {"host": "localhost", "port": 1, "security": "tls"}}})");
    // The server knows "secret": this login is refused, and nothing reaches the keyring.
    EXPECT_EQ(added, refused("Anmeldung abgelehnt. Bitte Benutzername und Passwort (bzw. App-Passwort) pr\u00FCfen."));

    // The second attempt uses the password the server accepts, so the account is created and its
    // secret written.
    const auto id_text = call("add_account", R"({"input": {"email": "alice@example.org", "username": "alice", )"
                                             R"("password": "secret", "provider": "custom", "imap": )" +
                                                 imap + R"(, "smtp": {"host": "localhost", "port": 1, "security": "tls"}}})");
    ASSERT_TRUE(id_text) << id_text.error();
    const auto account = core::parse_uuid(nlohmann::json::parse(*id_text).get<std::string>()).value();
    // The keyring holds exactly the typed password as a password secret.
    EXPECT_EQ(engine->secrets().load_secret(account), auth::Secret::password("secret"));

    // Removing the account answers null and takes both its keyring entry, which now reports
    // no_credentials, and its row in accounts.
    EXPECT_EQ(call("remove_account", R"({"account": )" + *id_text + "}"), answered("null"));
    EXPECT_EQ(engine->secrets().load_secret(account), std::unexpected(auth::AuthError::no_credentials()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
}

}  // namespace
}  // namespace ombrelin::app::test
