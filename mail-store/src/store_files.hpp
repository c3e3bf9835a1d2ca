#pragma once
// The database file holds all of a person's mail: it and its companions are the owner's only.

#include "mail_store/error.hpp"

#include <expected>
#include <filesystem>

namespace ombrelin::store {

// A name of a file on disk: not empty, not ":memory:" and no "file:" URI.
bool is_plain_file_name(const std::filesystem::path& path);

// Creates a missing database file empty with mode 0600 before the engine opens it, so that it is
// never readable by others, not even for a moment. URI names and in-memory databases are left alone.
std::expected<void, StoreError> prepare_private_file(const std::filesystem::path& path);

// Sets mode 0600 on the database file and on its -wal and -shm files where they exist; the engine
// gives the -wal and -shm files it creates later the mode of the database file.
std::expected<void, StoreError> restrict_database_files(const std::filesystem::path& path);

}  // namespace ombrelin::store
