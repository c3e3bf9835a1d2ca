#pragma once
// Opening the store's database file and bringing its schema to the current version.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace ombrelin::store {

inline constexpr std::int64_t current_schema_version = 7;

// Opens (creating when missing) the database file, applies the connection settings (WAL journal,
// synchronous NORMAL, foreign keys on), runs the migrations and returns the connection. The file
// and its -wal and -shm companions are readable by their owner only.
std::expected<Connection, StoreError> open_store(const std::filesystem::path& path);

// Runs the migration steps after the file's version up to the current one, each in its own
// transaction. A file at the current version, at a newer one or at a negative one is left alone.
std::expected<void, StoreError> run_migrations(Connection& connection);

// Creates the folder that holds the database file (and any missing parents), the folder itself
// readable by its owner only.
std::expected<void, StoreError> create_data_folder(const std::filesystem::path& folder);

}  // namespace ombrelin::store
