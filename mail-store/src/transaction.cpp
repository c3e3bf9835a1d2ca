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
        roll_back_if_open();
        return committed;
    }
    connection_ = nullptr;
    return {};
}

void Transaction::roll_back_if_open() noexcept {
    if (connection_ != nullptr && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
    connection_ = nullptr;
}

}  // namespace ombrelin::store
