// Password accounts: presets for the form, adding after a test login on Dovecot, and removing with
// everything the engine holds for the account.

#include "command_fixture.hpp"

#include <mail_store/address_book.hpp>
#include <mail_store/privacy.hpp>

#include <future>

namespace ombrelin::app::test {
namespace {

using core::FolderRole;
using auth::EntryOperation;

// The refusal text that add_account is expected to return when Dovecot rejects the password. It is
// compared whole, so any change to the handler's wording must be made here too.
const std::string refused_login = "Anmeldung abgelehnt. Bitte Benutzername und Passwort (bzw. App-Passwort) pr\u00FCfen.";

// Each case sends provider_preset a payload. An explicit provider wins over the address: the gmail
// address with "gmx" gets the GMX preset. A null provider falls back to the domain, matched
// regardless of case ("GMAIL.com"). An unknown domain gives the custom preset with null servers.
TEST_F(CommandTest, ProviderPresetsByAddressOrByChoice) {
    struct Case {
        std::string payload;
        std::string answer;
    };
    const std::string icloud_servers =
        R"("imap":{"host":"imap.mail.me.com","port":993,"security":"tls"},"smtp":{"host":"smtp.mail.me.com","port":587,"security":"start_tls"})";
    const Case cases[] = {
        {R"({"email": "jemand@unbekannt.example"})",
         R"json({"provider":"custom","label":"Other (IMAP/SMTP)","auth":"password","imap":null,"smtp":null,"hint":null})json"},
        {R"({"email": "a@GMAIL.com", "provider": null})",
         R"({"provider":"gmail","label":"Gmail","auth":"o_auth2",)"
         R"("imap":{"host":"imap.gmail.com","port":993,"security":"tls"},)"
         R"("smtp":{"host":"smtp.gmail.com","port":465,"security":"tls"},"hint":null})"},
        {R"({"email": "a@gmail.com", "provider": "gmx"})",
         R"({"provider":"gmx","label":"GMX","auth":"password",)"
         R"("imap":{"host":"imap.gmx.net","port":993,"security":"tls"},)"
         R"("smtp":{"host":"mail.gmx.net","port":587,"security":"start_tls"},)"
         R"("hint":"Enable IMAP/POP3 access in the web mailer settings first."})"},
        {R"({"email": "x@icloud.com"})",
         R"({"provider":"icloud","label":"iCloud","auth":"password",)" + icloud_servers +
             R"json(,"hint":"iCloud requires an app-specific password (https://appleid.apple.com)."})json"},
    };
    for (const Case& c : cases) {
        const auto answer = call("provider_preset", c.payload);
        ASSERT_TRUE(answer) << c.payload;
        // Provider, label, auth and hint are compared by value. For imap and smtp only null or not
        // is compared, so the hosts and ports in the expected text are not checked.
        const auto got = nlohmann::json::parse(*answer);
        const auto expected = nlohmann::json::parse(c.answer);
        EXPECT_EQ(got.at("provider"), expected.at("provider"));
        EXPECT_EQ(got.at("label"), expected.at("label"));
        EXPECT_EQ(got.at("auth"), expected.at("auth"));
        EXPECT_EQ(got.at("hint"), expected.at("hint"));
        EXPECT_EQ(got.at("imap").is_null(), expected.at("imap").is_null());
        EXPECT_EQ(got.at("smtp").is_null(), expected.at("smtp").is_null());
        // The keys in their order.
        std::vector<std::string> keys;
        // nlohmann::json keeps object members sorted by key, so the answer's own member order is
        // read through ordered_json, which keeps the order of the text.
        const auto ordered = nlohmann::ordered_json::parse(*answer);
        for (auto member = ordered.begin(); member != ordered.end(); ++member) keys.push_back(member.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"provider", "label", "auth", "imap", "smtp", "hint"}));
    }
    // With an empty address only the chosen provider decides the preset; these two cases check
    // just its hint.
    for (const auto& [provider, hint] : std::vector<std::pair<std::string, std::string>>{
             {"fastmail", "Fastmail requires an app password (Settings > Privacy & Security)."},
             {"web_de", "Enable IMAP/POP3 access in the web mailer settings first."}}) {
        EXPECT_EQ(nlohmann::json::parse(call("provider_preset", R"({"email": "", "provider": )" + quoted(provider) + "}").value())
                      .at("hint"),
                  hint);
    }
}

class Accounts : public CommandTest {
public:
    // Dovecot is started with three users, one of them with a full address as its login. rawlog
    // keeps the client commands, so client_commands can count LOGOUTs afterwards.
    void SetUp() override {
        ombrelin::testing::DovecotOptions server;
        server.users = {{"alice", "secret", ""}, {"bob", "bob's password", ""}, {"carol@example.org", "c4rol", ""}};
        server.rawlog = true;
        dovecot.emplace(ca, server);
    }

    // Builds the add_account payload. The name has blanks around it to check trimming, IMAP points
    // at the running Dovecot over TLS, and SMTP points at port 1 on localhost. The tests expect
    // adds to succeed with that SMTP setting. more is spliced in as extra members of the input
    // object and must begin with a comma.
    std::string input(const std::string& email, const std::string& password, const std::string& username = "alice",
                      const std::string& more = "") {
        const std::string imap = R"({"host": "localhost", "port": )" + std::to_string(dovecot->tls_port()) +
                                 R"(, "security": "tls"})";
        return R"({"input": {"name": " Alice ", "email": )" + quoted(email) + R"(, "username": )" + quoted(username) +
               R"(, "password": )" + quoted(password) + R"(, "provider": "custom", "imap": )" + imap +
               R"(, "smtp": {"host": "localhost", "port": 1, "security": "tls"})" + more + "}}";
    }
    // The new account's id, or the failure.
    InvocationAnswer add(const std::string& payload) { return call("add_account", payload); }
    // One row per account as email|name|username|color|sort_order, with "-" for a null name, in
    // list order.
    std::vector<std::string> account_rows() {
        return rows("SELECT email || '|' || COALESCE(name, '-') || '|' || username || '|' || color || "
                    "'|' || sort_order FROM accounts ORDER BY sort_order, email");
    }
};

TEST_F(Accounts, AnAcceptedLoginStoresSecretRowAndStartsTheFirstPass) {
    // The address has blanks around it and mixed case. The stored row keeps the case but drops the
    // blanks, and the name " Alice " is stored as "Alice".
    const auto id = add(input(" Alice@Example.org ", "secret"));
    ASSERT_TRUE(id) << id.error();
    // The answer is the new id as a JSON string, parsed as a UUID so the secret can be looked up
    // by it.
    const auto account = core::parse_uuid(nlohmann::json::parse(*id).get<std::string>()).value();
    EXPECT_EQ(account_rows(), std::vector<std::string>{"Alice@Example.org|Alice|alice|#8a5a3b|0"});
    EXPECT_EQ(engine->secrets().load_secret(account), auth::Secret::password("secret"));
    // The list change is announced before the first sync pass starts.
    const auto got = events_until(2);
    EXPECT_EQ(got[0], Event(core::sync_event::AccountsChanged()));
    EXPECT_EQ(got[1], Event(core::sync_event::SyncStarted{account}));
    // The test login ended with LOGOUT on a connection of its own.
    EXPECT_GE(sync::test::count_lines(dovecot->client_commands("alice"), "LOGOUT"), 1u);

    // The same address again, in other letters or with blanks around, is refused before any login.
    for (const std::string& again : {std::string("alice@example.org"), std::string("  ALICE@EXAMPLE.ORG")}) {
        // These adds carry a wrong password, so getting the duplicate refusal instead of the login
        // refusal shows the duplicate check runs before any login.
        EXPECT_EQ(add(input(again, "wrong")), refused("Dieses Konto ist bereits eingerichtet.")) << again;
    }
}

TEST_F(Accounts, ARefusedOrImpossibleLoginLeavesNothing) {
    // Drains the earlier events, so the check at the end sees only what the two failed adds
    // emitted.
    events();
    // A rejected password gives the login refusal. IMAP on port 1 fails with an error prefixed
    // "network: ". Neither leaves a row, a secret or an event.
    EXPECT_EQ(add(input("alice@example.org", "falsch")), refused(refused_login));
    const std::string unreachable =
        R"({"input": {"email": "x@example.org", "password": "p", "provider": "custom", )"
        R"("imap": {"host": "localhost", "port": 1, "security": "tls"}, "smtp": {"host": "localhost", "port": 1, "security": "tls"}}})";
    const auto answer = add(unreachable);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("network: ")) << answer.error();
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
    EXPECT_TRUE(secret_backend->entries.empty());
    EXPECT_EQ(events(), std::vector<Event>{});
}

// A blank username means the trimmed address; an address that differs only in a non-ASCII
// letter's case is another account.
TEST_F(Accounts, UsernamesAndAddresses) {
    // A username of blanks only is replaced by the trimmed address, which is carol's login on
    // Dovecot, so the add succeeds.
    ASSERT_TRUE(add(input(" carol@example.org ", "c4rol", "  ")));
    // These two addresses differ only in the case of their non-ASCII first letter, and both adds
    // are accepted as separate accounts, both logging in as alice.
    EXPECT_EQ(add(input("\u00C4rger@example.org", "secret")).has_value(), true);
    EXPECT_EQ(add(input("\u00E4rger@example.org", "secret")).has_value(), true);
    EXPECT_EQ(rows("SELECT username FROM accounts ORDER BY sort_order"),
              (std::vector<std::string>{"carol@example.org", "alice", "alice"}));
}

TEST_F(Accounts, ColoursAndSortOrderFollowTheNumberOfAccounts) {
    // Five accounts are made directly in the store first, so the three added through the command
    // get sort orders 5, 6 and 7.
    for (int i = 0; i < 5; ++i) add_account("user" + std::to_string(i), auth::Secret::password("pw"));
    ASSERT_TRUE(add(input("alice@example.org", "secret")));
    ASSERT_TRUE(add(input("bob@example.org", "bob's password", "bob")));
    // A colour given in the input is stored exactly as sent, blanks included, instead of the one
    // picked for its position.
    ASSERT_TRUE(add(input("eigen@example.org", "secret", "alice", R"(, "color": "  mein Rot")")));
    EXPECT_EQ(rows("SELECT color || ' ' || sort_order FROM accounts WHERE email IN "
                   "('alice@example.org', 'bob@example.org', 'eigen@example.org') ORDER BY sort_order"),
              (std::vector<std::string>{"#5b5f86 5", "#8a5a3b 6", "  mein Rot 7"}));
}

// The credential store and the row: whatever fails, no secret stays without its row.
TEST_F(Accounts, CredentialStoreAndRowFailuresLeaveNoSecretBehind) {
    // The backend fails every secret write, so the add must refuse with the backend's message
    // prefixed "storage: ".
    secret_backend->fault = [](EntryOperation operation, const std::string&) -> std::optional<auth::AuthError> {
        if (operation == EntryOperation::Write) return auth::AuthError::credential_store("Schl\u00FCsselbund gesperrt");
        return std::nullopt;
    };
    EXPECT_EQ(add(input("alice@example.org", "secret")), refused("storage: Schl\u00FCsselbund gesperrt"));
    secret_backend->fault = nullptr;

    // Here the secret write succeeds but the trigger makes the row insert fail. The test checks
    // that the secret does not stay behind and that no event is sent.
    exec("CREATE TRIGGER no_rows BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");
    events();
    const auto answer = add(input("alice@example.org", "secret"));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("storage: ")) << answer.error();
    EXPECT_NE(answer.error().find("kein Platz"), std::string::npos);
    EXPECT_TRUE(secret_backend->entries.empty());
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
    EXPECT_EQ(events(), std::vector<Event>{});
}

// A double click: one account, and the second add finds the first.
TEST_F(Accounts, ConcurrentAddsOfOneAddressMakeOneAccount) {
    // Two adds of the same payload run on separate threads at once. Exactly one must win and the
    // other must get the duplicate refusal, leaving one row and one secret.
    const std::string payload = input("alice@example.org", "secret");
    auto first = std::async(std::launch::async, [&] { return add(payload); });
    auto second = std::async(std::launch::async, [&] { return add(payload); });
    std::vector<InvocationAnswer> answers{first.get(), second.get()};
    const auto added = std::count_if(answers.begin(), answers.end(), [](const InvocationAnswer& a) { return a.has_value(); });
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(std::find(answers.begin(), answers.end(), refused("Dieses Konto ist bereits eingerichtet.")) != answers.end());
    EXPECT_EQ(account_rows().size(), 1u);
    EXPECT_EQ(secret_backend->entries.size(), 1u);
}

// Asks session_for for the account's Other session and reports only whether one was obtained. run
// uses it below so the Other slot has a logged-in session before it is held.
boost::asio::awaitable<bool> logged_in(std::shared_ptr<sync::SyncEngine> engine, store::Account account) {
    auto held = co_await sync::session_for(std::move(engine), std::move(account), sync::SessionKind::Other);
    co_return held.has_value();
}

class Removal : public CommandTest {
public:
    void SetUp() override { start_dovecot(); }
    // The account id goes as a quoted UUID string.
    InvocationAnswer remove(const store::Account& account) {
        return call("remove_account", R"({"account": )" + quoted(core::to_string(account.id)) + "}");
    }
};

// The account's data goes with it; tags, the address book and the allow list stay. Both of its
// sessions are logged out, after a holder of a slot has finished.
TEST_F(Removal, EverythingOfTheAccountGoesAndItsSessionsAreLoggedOut) {
    dovecot->seed("alice", "INBOX", {sync::test::message_text("Eins")});
    const store::Account alice = mail_account("alice", "secret");
    // The only message of the only folder, which gets the tag below.
    const auto message = message_ids(std::stoll(rows("SELECT id FROM folders").at(0))).at(0);
    enqueue(alice, "flag", store::flag_action_payload("\\Seen", "INBOX", true, 1));
    add_outbox(alice, {"x@example.org"}, "Subject: x\r\n\r\nx\r\n");
    const auto tag = nlohmann::json::parse(call("create_tag", R"({"name": "Bleibt"})").value()).at("id").get<std::int64_t>();
    auto tagged = store::with_cache(engine->store(),
                                    [&](store::Connection& c) { return store::set_message_tag(c, message, tag, true); });
    ASSERT_TRUE(tagged);
    ASSERT_EQ(call("allow_remote", R"({"scope": "sender", "value": "news@example.org"})"), answered("null"));
    auth::Tokens token;
    token.access_token = "t";
    engine->cache_access_token(alice.id, sync::TokenKind::Mail, token);
    engine->cache_access_token(alice.id, sync::TokenKind::Graph, token);
    // The Sync slot holds the session left by mail_account's pass. Together with the Other
    // session, this makes the two LOGOUTs counted below.
    ASSERT_TRUE(slot_filled(alice, sync::SessionKind::Sync));
    // A fetch or a replay holds the Other slot with its session.
    ASSERT_TRUE(run(logged_in(engine, alice)));
    // Holding the Other slot keeps it busy, so the removal has to wait for it.
    auto held = hold(alice, sync::SessionKind::Other);
    ASSERT_TRUE(held && held->has_session());
    events();

    // The removal runs on its own thread. Once it is seen waiting on the Other slot it must not
    // have answered yet; only the release lets it finish.
    auto removed = std::async(std::launch::async, [&] { return remove(alice); });
    wait_for_waiters(alice, sync::SessionKind::Other, 1);
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    held->release();
    EXPECT_EQ(removed.get(), answered("null"));

    // One LOGOUT per session: the Sync one and the Other one.
    EXPECT_EQ(sync::test::count_lines(dovecot->client_commands("alice"), "LOGOUT"), 2u);
    for (const char* table : {"accounts", "folders", "messages", "message_tags", "pending_actions", "outbox"}) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Shared data survives the removal: the tag, the single address-book entry and the allow-list
    // entry remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM remote_content_allow"), 1);
    EXPECT_TRUE(secret_backend->entries.empty());
    EXPECT_EQ(engine->cached_access_token(alice.id, sync::TokenKind::Mail), std::nullopt);
    EXPECT_EQ(engine->cached_access_token(alice.id, sync::TokenKind::Graph), std::nullopt);
    EXPECT_EQ(events(), std::vector<Event>{Event(core::sync_event::AccountsChanged())});
}

TEST_F(Removal, UnknownAccountsFailAndMissingOrStuckSecretsStillRemoveTheRow) {
    store::Account stranger;
    stranger.id = core::new_id();
    // An unknown id is refused with "not found: record" and announces nothing.
    EXPECT_EQ(remove(stranger), refused("not found: record"));
    EXPECT_EQ(events(), std::vector<Event>{});

    const store::Account without_secret = add_account("anna", auth::Secret::password("pw"));
    // The secret is taken out of the backend by hand, so the removal must succeed without one.
    secret_backend->entries.clear();
    EXPECT_EQ(remove(without_secret), answered("null"));
    EXPECT_EQ(events(), std::vector<Event>{Event(core::sync_event::AccountsChanged())});

    // The row is gone: the list is told so, and the stuck secret is still the answer.
    const store::Account stuck = add_account("bert", auth::Secret::password("pw"));
    // Secret deletes fail. The answer is the backend's error, yet the row is already gone and
    // AccountsChanged is still sent.
    secret_backend->fault = [](EntryOperation operation, const std::string&) -> std::optional<auth::AuthError> {
        if (operation == EntryOperation::Delete) return auth::AuthError::credential_store("gesperrt");
        return std::nullopt;
    };
    EXPECT_EQ(remove(stuck), refused("storage: gesperrt"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
    EXPECT_EQ(events(), std::vector<Event>{Event(core::sync_event::AccountsChanged())});
}

}  // namespace
}  // namespace ombrelin::app::test
