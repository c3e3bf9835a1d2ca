#pragma once
// Short forms for the common ways of running one statement.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ombrelin::store {

// Prepares (or takes from the cache) and binds; `cache` says which.
enum class Prepare { once, cached };

template <class... Values>
std::expected<Statement, StoreError> bound_statement(Connection& connection, Prepare prepare, std::string_view sql,
                                                     const Values&... values) {
    auto statement = prepare == Prepare::cached ? connection.cached(sql) : connection.prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind(values...); !bound) return std::unexpected(std::move(bound.error()));
    return statement;
}

// Runs a statement to its end.
template <class... Values>
std::expected<void, StoreError> execute(Connection& connection, Prepare prepare, std::string_view sql,
                                        const Values&... values) {
    auto statement = bound_statement(connection, prepare, sql, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->run();
}

// The first column of the one row the statement returns (an id from RETURNING, a count).
template <class... Values>
std::expected<std::int64_t, StoreError> query_int64(Connection& connection, Prepare prepare, std::string_view sql,
                                                    const Values&... values) {
    auto statement = bound_statement(connection, prepare, sql, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->single_int64();
}

// Calls read(row) for each result row; read returns std::expected<void, StoreError>, and its first
// failure ends the loop.
template <class Read>
std::expected<void, StoreError> for_each_row(Statement& statement, Read&& read) {
    for (;;) {
        auto stepped = statement.step();
        if (!stepped) return std::unexpected(std::move(stepped.error()));
        if (!*stepped) return {};
        Row row(statement);
        if (auto done = read(row); !done) return done;
    }
}

// What read(row) makes of the first result row, none when the statement returns no row. read
// reads the columns it needs and returns the value; a failed column read fails the whole.
template <class Read>
auto first_row(Statement& statement, Read&& read)
    -> std::expected<std::optional<std::invoke_result_t<Read&, Row&>>, StoreError> {
    auto stepped = statement.step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (!*stepped) return std::nullopt;
    Row row(statement);
    auto value = read(row);
    if (row.error()) return std::unexpected(*row.error());
    return std::optional(std::move(value));
}

// Every result row made into a Record by read(row), which returns std::expected<Record,
// StoreError>; the first failure ends the reading.
template <class Record, class Read>
std::expected<std::vector<Record>, StoreError> read_all(Statement& statement, Read read) {
    std::vector<Record> records;
    auto done = for_each_row(statement, [&](Row& row) -> std::expected<void, StoreError> {
        auto record = read(row);
        if (!record) return std::unexpected(std::move(record.error()));
        records.push_back(std::move(*record));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return records;
}

// The one row of a lookup by id made into a Record by read(row) as for read_all; NotFound
// without one.
template <class Record, class Read>
std::expected<Record, StoreError> read_one(Statement& statement, Read read) {
    auto stepped = statement.step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (!*stepped) return std::unexpected(StoreError::not_found());
    Row row(statement);
    return read(row);
}

}  // namespace ombrelin::store
