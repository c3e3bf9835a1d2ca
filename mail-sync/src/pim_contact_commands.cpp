// Creating, changing and deleting contacts: the provider first, the cache after.
#include "mail_sync/pim_commands.hpp"

#include <mail_pim/operations.hpp>
#include <mail_store/compound_access.hpp>

#include <utility>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = PimOutcome<void>;

// The cached contact a change is for, with its account.
struct ContactTarget {
    store::Contact contact;
    store::Account account;
};

// Looks up the contact by its cache id, then the account it belongs to. Either lookup's error is
// returned unchanged.
store::Access<ContactTarget> find_contact_target(const store::SharedStore& store, std::int64_t contact_id) {
    auto contact = store::with_cache_pim_contact_by_id(store, contact_id);
    if (!contact) return std::unexpected(std::move(contact.error()));
    auto account = store::find_account(store, contact->account_id);
    if (!account) return std::unexpected(std::move(account.error()));
    return ContactTarget{std::move(*contact), std::move(*account)};
}

// What the provider answered is what the cache keeps and the command answers, with the row id.
// An answer with another provider id than the row's is a new row; the old one stays until the
// next refresh.
PimOutcome<store::Contact> store_answer(const store::SharedStore& store, const core::AccountId& account,
                                        pim::RemoteContact answer) {
    // into_contact recomputes the display name from the provider's fields, not from what the
    // caller sent.
    store::Contact contact = into_contact(std::move(answer), account);
    auto id = store::with_cache_save_pim_contact(store, account, contact);
    if (!id) return std::unexpected(std::move(id.error()));
    // The id the save returns is set on the contact handed back to the caller.
    contact.id = *id;
    return contact;
}

asio::awaitable<PimOutcome<store::Contact>> create_at_provider(std::shared_ptr<SyncEngine> engine,
                                                               store::Account account, core::ContactFields fields) {
    // An error from the provider check returns before the provider is asked to create anything.
    auto client = co_await pim_provider_check(engine, account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    auto created = co_await pim::create_remote_contact(std::move(*client), std::move(fields));
    if (!created) co_return std::unexpected(std::move(created.error()));
    // The contact is cached only after the provider accepted it. A provider error leaves the cache
    // as it was.
    co_return store_answer(engine->store(), account.id, std::move(*created));
}

asio::awaitable<PimOutcome<store::Contact>> update_at_provider(std::shared_ptr<SyncEngine> engine, ContactTarget target,
                                                               core::ContactFields fields) {
    auto client = co_await pim_provider_check(engine, target.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    // The provider is addressed by the cached row's remote id, and the cache row is rewritten from
    // its answer.
    auto changed = co_await pim::update_remote_contact(std::move(*client), target.contact.remote_id, std::move(fields));
    if (!changed) co_return std::unexpected(std::move(changed.error()));
    co_return store_answer(engine->store(), target.account.id, std::move(*changed));
}

// A contact the provider no longer knows is gone there all the same.
asio::awaitable<Done> delete_at_provider(std::shared_ptr<SyncEngine> engine, ContactTarget target) {
    auto client = co_await pim_provider_check(engine, target.account);
    if (!client) co_return std::unexpected(std::move(client.error()));
    Done deleted = co_await pim::delete_remote_contact(std::move(*client), target.contact.remote_id);
    // NotFound from the provider counts as deleted, and the cache row is removed anyway. Any other
    // provider error keeps the row.
    if (!deleted && deleted.error().kind != core::CoreErrorKind::NotFound) co_return deleted;
    co_return store::with_cache_delete_pim_contact(engine->store(), target.contact.id);
}

}  // namespace

asio::awaitable<PimOutcome<store::Contact>> create_contact(std::shared_ptr<SyncEngine> engine, core::AccountId account,
                                                           core::ContactFields fields) {
    // An unknown account fails here, before pim_provider_check runs.
    auto found = store::find_account(engine->store(), account);
    if (!found) co_return std::unexpected(std::move(found.error()));
    PimOutcome<store::Contact> outcome = co_await create_at_provider(engine, std::move(*found), std::move(fields));
    // Success and failure both pass through finish_pim_change together with the account id.
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

asio::awaitable<PimOutcome<store::Contact>> update_contact(std::shared_ptr<SyncEngine> engine, std::int64_t contact_id,
                                                           core::ContactFields fields) {
    auto target = find_contact_target(engine->store(), contact_id);
    if (!target) co_return std::unexpected(std::move(target.error()));
    // The account id is copied before target is moved into update_at_provider, because
    // finish_pim_change still needs it afterwards.
    const core::AccountId account = target->account.id;
    PimOutcome<store::Contact> outcome = co_await update_at_provider(engine, std::move(*target), std::move(fields));
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

asio::awaitable<PimOutcome<void>> delete_contact(std::shared_ptr<SyncEngine> engine, std::int64_t contact_id) {
    auto target = find_contact_target(engine->store(), contact_id);
    if (!target) co_return std::unexpected(std::move(target.error()));
    // The id is copied before the move, as in update_contact. A missing contact or account returns
    // before finish_pim_change is called.
    const core::AccountId account = target->account.id;
    Done outcome = co_await delete_at_provider(engine, std::move(*target));
    co_return finish_pim_change(*engine, account, std::move(outcome));
}

}  // namespace ombrelin::sync
