// What the calendar and contact commands share, and the refresh on request.
#include "mail_sync/pim_commands.hpp"

#include <mail_core/provider.hpp>

#include <algorithm>
#include <utility>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

// Keeps the order of the account list, which the refresh loop in sync_pim follows.
std::vector<core::AccountId> account_ids(const std::vector<store::Account>& accounts) {
    std::vector<core::AccountId> ids;
    ids.reserve(accounts.size());
    for (const store::Account& account : accounts) ids.push_back(account.id);
    return ids;
}

std::vector<core::AccountId> one_account(const core::AccountId& account) {
    return std::vector<core::AccountId>{account};
}

}  // namespace

namespace detail {

core::SyncEvent pim_changed_event(const core::AccountId& account) {
    return core::SyncEvent(core::sync_event::PimChanged{account});
}

}  // namespace detail

// Lists every stored account and drops those that calendar_capable rejects for their provider and
// auth. A store error is returned as it is.
store::Access<std::vector<store::Account>> calendar_capable_accounts(const store::SharedStore& store) {
    auto accounts = store::with_cache_list_accounts(store);
    if (!accounts) return accounts;
    std::erase_if(*accounts, [](const store::Account& account) {
        return !core::calendar_capable(account.provider, account.auth);
    });
    return accounts;
}

asio::awaitable<PimOutcome<void>> sync_pim(std::shared_ptr<SyncEngine> engine, std::optional<core::AccountId> account) {
    std::vector<core::AccountId> chosen;
    // When an account is given, only that account is refreshed, without the capability filter
    // applied to the full list.
    if (account) {
        chosen = one_account(*account);
    } else {
        auto capable = calendar_capable_accounts(engine->store());
        if (!capable) co_return std::unexpected(std::move(capable.error()));
        chosen = account_ids(*capable);
    }
    // Each refresh reports its own outcome; the answer is the first failure.
    PimOutcome<void> first_failure;
    for (const core::AccountId& id : chosen) {
        PimOutcome<void> refreshed = co_await refresh_pim(engine, id);
        // first_failure starts as a success. Once it holds a failure the test is false, so later
        // failures are dropped, but every chosen account is still refreshed.
        if (!refreshed && first_failure) first_failure = std::move(refreshed);
    }
    co_return first_failure;
}

}  // namespace ombrelin::sync
