/*
 * Wraps a connection in a deferred SQL transaction that is rolled back unless commit succeeds,
 * plus a savepoint named "step" for inner work. A Transaction clears connection_ once it has
 * committed or rolled back, so later calls and the destructor leave the connection alone.
 */
#include "mail_store/transaction.hpp"

namespace ombrelin::store {

std::expected<Transaction, StoreError> Transaction::begin(Connection& connection) {
    if (auto begun = connection.exec("BEGIN DEFERRED"); !begun) return std::unexpected(std::move(begun.error()));
    return Transaction(connection);
}

Transaction::~Transaction() { roll_back_if_open(); }

std::expected<void, StoreError> Transaction::commit() {
    auto committed = connection_->exec("COMMIT");
    if (!committed) {
        // A failed COMMIT can leave the transaction open, so it is rolled back here before the
        // error is returned. connection_ is null afterwards, so the destructor does not try again.
        roll_back_if_open();
        return committed;
    }
    connection_ = nullptr;
    return {};
}

void Transaction::roll_back_if_open() noexcept {
    // Checks in_transaction so that a transaction the connection has already ended is not rolled
    // back a second time. The result is ignored because this also runs from the destructor.
    if (connection_ != nullptr && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
    connection_ = nullptr;
}

namespace {

std::expected<void, StoreError> run_cached(Connection& connection, std::string_view sql) {
    auto statement = connection.cached(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->run();
}

}  // namespace

std::expected<void, StoreError> begin_savepoint(Connection& connection) {
    return run_cached(connection, "SAVEPOINT step");
}

std::expected<void, StoreError> release_savepoint(Connection& connection) {
    return run_cached(connection, "RELEASE step");
}

void roll_back_savepoint(Connection& connection) noexcept {
    // With no transaction open, there is no savepoint left to undo.
    if (!connection.in_transaction()) return;
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE then removes it,
    // and only when the rollback succeeded.
    if (run_cached(connection, "ROLLBACK TO step")) (void)run_cached(connection, "RELEASE step");
}

}  // namespace ombrelin::store
