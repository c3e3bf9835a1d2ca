#pragma once

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include <cstdint>
#include <expected>

namespace ombrelin::store {

// The schema version kept in the database header (PRAGMA user_version).
std::expected<std::int64_t, StoreError> read_schema_version(Connection& connection);

// Runs the steps after the file's version up to `target` (at most the current version).
std::expected<void, StoreError> run_migrations_up_to(Connection& connection, std::int64_t target);

}  // namespace ombrelin::store
