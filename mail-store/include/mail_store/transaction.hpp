#pragma once
// Transactions: BEGIN DEFERRED ... COMMIT, rolled back on every other way out; savepoints inside
// them for steps that must stand or fall alone.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include <expected>
#include <type_traits>
#include <utility>

namespace ombrelin::store {

class Transaction {
public:
    static std::expected<Transaction, StoreError> begin(Connection& connection);

    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back when the transaction was not committed and the connection is still inside it
    // (the engine ends a transaction on its own after some failures).
    ~Transaction();

    std::expected<void, StoreError> commit();

private:
    explicit Transaction(Connection& connection) noexcept : connection_(&connection) {}
    void roll_back_if_open() noexcept;

    Connection* connection_;
};

// Runs body() inside one transaction: committed when body succeeds, rolled back when it or the
// commit fails. The result is body's.
template <class Body>
auto in_transaction(Connection& connection, Body&& body) -> std::invoke_result_t<Body&> {
    auto transaction = Transaction::begin(connection);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto result = body();
    if (!result) return result;
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return result;
}

// Starts a savepoint inside the caller's open transaction.
std::expected<void, StoreError> begin_savepoint(Connection& connection);
// Keeps what was done since begin_savepoint.
std::expected<void, StoreError> release_savepoint(Connection& connection);
// Undoes what was done since begin_savepoint and ends the savepoint; does nothing when the engine
// has already ended the whole transaction after a failure.
void roll_back_savepoint(Connection& connection) noexcept;

// Runs body() under a savepoint inside the caller's open transaction: its changes stay when it
// succeeds and are undone alone when it fails, so the step stands or falls as if it had a
// transaction of its own. The result is body's.
template <class Body>
auto in_savepoint(Connection& connection, Body&& body) -> std::invoke_result_t<Body&> {
    if (auto begun = begin_savepoint(connection); !begun) return std::unexpected(std::move(begun.error()));
    auto result = body();
    if (!result) {
        roll_back_savepoint(connection);
        return result;
    }
    if (auto released = release_savepoint(connection); !released) {
        roll_back_savepoint(connection);
        return std::unexpected(std::move(released.error()));
    }
    return result;
}

}  // namespace ombrelin::store
