#pragma once
// Real database files in a temporary folder, and raw SQL to look at what the store wrote.

#include "mail_store/connection.hpp"
#include "mail_store/shared_store.hpp"

#include "mail_core/log.hpp"
#include "mail_core/uuid.hpp"

#include "ombrelin_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::store::test {

// Opens the file through open_store; a failure ends the test with its text.
Connection open_or_fail(const std::filesystem::path& path);

// Every row of the query, its columns joined with "|", NULL written as "NULL".
std::vector<std::string> query_rows(Connection& connection, const std::string& sql);
// The one row of the query.
std::string query_text(Connection& connection, const std::string& sql);
std::int64_t query_int(Connection& connection, const std::string& sql);
// Runs raw SQL; a failure ends the test.
void exec_or_fail(Connection& connection, const std::string& sql);

// Every object of sqlite_schema with its SQL, one line each by name, white space collapsed.
std::string schema_dump(Connection& connection);

inline constexpr const char* account_a = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* account_b = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

core::AccountId account_id(const char* text);

// Rows written with raw SQL, for tests that need rows to exist but test something else.
void add_account_row(Connection& connection, const char* id, const std::string& email = "anna@example.org");
std::int64_t add_folder_row(Connection& connection, const char* account, const std::string& path);
std::int64_t add_message_row(Connection& connection, const char* account, std::int64_t folder, std::uint32_t uid,
                             std::int64_t flags = 0);

// The store's warnings kept so far, as "<message> <field>=<value> ...".
std::vector<std::string> store_warnings(const core::LogCapture& capture);

class StoreTest : public ::testing::Test {
protected:
    ombrelin::testing::TempDir dir{"ombrelin-store"};
    std::filesystem::path path = dir / "ombrelin.db";
    Connection store = open_or_fail(path);
};

// A store file behind a SharedStore, as the app uses it: account A with server settings and its
// INBOX.
class SharedStoreFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // The one integer of the query, and every row of it (see query_rows), read under the lock.
    std::int64_t count(const std::string& sql);
    std::vector<std::string> rows(const std::string& sql);

    ombrelin::testing::TempDir dir{"ombrelin-store"};
    std::filesystem::path path = dir / "ombrelin.db";
    const core::AccountId a = account_id(account_a);
    std::int64_t inbox = 0;
    std::optional<SharedStore> shared;
};

}  // namespace ombrelin::store::test
