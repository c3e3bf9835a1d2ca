// What the lists, the thread view, the search field and the composer's address field show, all
// read from the store alone; and the request for a sync pass.

#include "command_support.hpp"
#include "registration.hpp"

#include <mail_core/unicode.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/join_handle.hpp>
#include <mail_sync/tasks.hpp>

#include <algorithm>
#include <chrono>

namespace ombrelin::app {

namespace {

constexpr std::size_t suggestion_count = 8;

Answer<store::SidebarData> sidebar(AppState& state) {
    auto data = store::with_reader_sidebar(state.engine->store());
    if (!data) return failure(data.error());
    return std::move(*data);
}

// The store compares whole seconds: a bound with a fraction is cut to its second.
std::optional<std::chrono::sys_seconds> page_bound(const std::optional<core::UtcTime>& before) {
    if (!before) return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(before->seconds));
}

Answer<std::vector<store::MessageSummary>> messages(AppState& state, core::Scope scope, core::MessageFilter filter,
                                                    std::optional<core::UtcTime> before) {
    auto page = store::with_reader_list_messages(state.engine->store(), scope, filter, page_bound(before));
    if (!page) return failure(page.error());
    return std::move(*page);
}

Answer<std::vector<store::MessageSummary>> thread(AppState& state, std::int64_t thread_id) {
    auto found = store::with_reader_thread_messages(state.engine->store(), thread_id);
    if (!found) return failure(found.error());
    return std::move(*found);
}

Answer<std::vector<store::MessageSummary>> search(AppState& state, std::string query,
                                                  std::optional<core::AccountId> account) {
    auto hits = store::with_reader_search_messages(state.engine->store(), query, account);
    if (!hits) return failure(hits.error());
    return std::move(*hits);
}

// The address book's suggestions first, then the providers' contacts whose address is not there
// yet (compared as stored, ASCII case folded), at most eight, each trimmed.
std::vector<core::Address> merged_suggestions(store::AddressSuggestions found) {
    std::vector<core::Address> merged = std::move(found.address_book);
    for (core::Address& contact : found.contacts) {
        const bool known = std::any_of(merged.begin(), merged.end(),
                                       [&](const core::Address& a) { return same_address(a.email, contact.email); });
        if (!known) merged.push_back(std::move(contact));
    }
    if (merged.size() > suggestion_count) merged.resize(suggestion_count);
    std::vector<core::Address> answer;
    answer.reserve(merged.size());
    for (const core::Address& pair : merged) {
        std::optional<std::string_view> name;
        if (pair.name) name = *pair.name;
        answer.push_back(core::address_new(name, pair.email));
    }
    return answer;
}

Answer<std::vector<core::Address>> contacts(AppState& state, std::string prefix) {
    auto found = store::with_cache_address_suggestions(state.engine->store(), prefix);
    if (!found) return failure(found.error());
    return merged_suggestions(std::move(*found));
}

// Starts the pass (of the account, or of every account) and answers at once; the passes report
// through their events.
boost::asio::awaitable<Answer<void>> sync_now(std::shared_ptr<AppState> state, std::optional<core::AccountId> account) {
    const auto engine = state->engine;
    sync::spawn(engine->options().executor, sync::sync_now_task(engine, std::move(account)));
    co_return Answer<void>();
}

}  // namespace

void register_browsing_commands(CommandHandlers& handlers) {
    handlers.set<command::Sidebar>(sidebar);
    handlers.set<command::Messages>(messages);
    handlers.set<command::Thread>(thread);
    handlers.set<command::Search>(search);
    handlers.set<command::Contacts>(contacts);
    handlers.set<command::SyncNow>(sync_now);
}

}  // namespace ombrelin::app
