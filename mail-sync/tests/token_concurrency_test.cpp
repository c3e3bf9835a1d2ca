// Concurrent callers of access_token_for against the fake token endpoint: one renewal at a time
// in the whole engine, and one request for callers of the same account and kind.
#include "sync_fixture.hpp"

#include <mail_sync/access_tokens.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace ombrelin::sync::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using TokenResult = std::expected<std::string, core::CoreError>;

class TokenConcurrency : public SyncTest {
protected:
    TokenConcurrency() {
        start_token_endpoint();
        // Slow enough that overlapping renewals would be seen overlapping.
        token_endpoint->set_answer(
            {testing::http_answer("200 OK", R"({"access_token":"at","token_type":"Bearer","expires_in":3600})"), 300ms});
    }

    std::future<TokenResult> start(const store::Account& account) {
        return asio::co_spawn(runtime.executor(), access_token_for(engine, account, TokenKind::Mail), asio::use_future);
    }
};

TEST_F(TokenConcurrency, CallersOfOneAccountShareOneRequest) {
    store::Account account = add_account("bob", auth::Secret::oauth2("rt-1"), core::Provider::gmail);
    std::vector<std::future<TokenResult>> callers;
    for (int i = 0; i < 4; ++i) callers.push_back(start(account));
    for (auto& caller : callers) EXPECT_EQ(caller.get(), "at");
    EXPECT_EQ(token_endpoint->requests().size(), 1u);
}

TEST_F(TokenConcurrency, RenewalsOfDifferentAccountsNeverOverlap) {
    std::vector<store::Account> accounts;
    for (int i = 0; i < 3; ++i) accounts.push_back(add_account("bob", auth::Secret::oauth2("rt-1"), core::Provider::gmail));
    std::vector<std::future<TokenResult>> callers;
    for (const store::Account& account : accounts) callers.push_back(start(account));
    for (auto& caller : callers) EXPECT_EQ(caller.get(), "at");
    EXPECT_EQ(token_endpoint->requests().size(), 3u);
    EXPECT_EQ(token_endpoint->most_at_once(), 1u);
}

}  // namespace
}  // namespace ombrelin::sync::test
