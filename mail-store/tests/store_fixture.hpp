#pragma once
// Real database files in a temporary folder, and raw SQL to look at what the store wrote.

#include "mail_store/connection.hpp"

#include "ombrelin_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

class StoreTest : public ::testing::Test {
protected:
    ombrelin::testing::TempDir dir{"ombrelin-store"};
    std::filesystem::path path = dir / "ombrelin.db";
    Connection store = open_or_fail(path);
};

}  // namespace ombrelin::store::test
