#pragma once
// Prepared statements and the reading of their result rows.

#include "mail_store/error.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace ombrelin::store {

using Bytes = std::vector<std::uint8_t>;

// A parameter bound as a BLOB (texts bind as TEXT).
struct Blob {
    std::span<const std::uint8_t> bytes;
};

// One prepared statement. An owned statement is finalized when it goes; a statement lent out by
// the connection's cache is reset and its bindings cleared instead, ready for the next use.
class Statement {
public:
    Statement(sqlite3_stmt* statement, bool cached) noexcept : statement_(statement), cached_(cached) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds the values to ?1, ?2, ... in order; the first failure ends the binding.
    template <class... Values>
    std::expected<void, StoreError> bind(const Values&... values) {
        int index = 0;
        std::expected<void, StoreError> result;
        (void)((result = bind_value(++index, values)).has_value() && ...);
        return result;
    }

    // One step: true when a row is ready, false when the statement has run to its end.
    std::expected<bool, StoreError> step();
    // Steps to the end, passing over any rows.
    std::expected<void, StoreError> run();
    // Steps once, expecting one row, and reads its first column as an integer (the id of an
    // INSERT ... RETURNING id, a count). No row is a failure.
    std::expected<std::int64_t, StoreError> single_int64();

    // Makes the statement ready to run again with new bindings.
    void reset() noexcept;

    sqlite3_stmt* handle() const noexcept { return statement_; }

private:
    std::expected<void, StoreError> bind_value(int index, std::int64_t value);
    std::expected<void, StoreError> bind_value(int index, std::string_view text);
    std::expected<void, StoreError> bind_value(int index, Blob blob);
    std::expected<void, StoreError> bind_value(int index, std::nullopt_t);
    std::expected<void, StoreError> bind_value(int index, const std::string& text) {
        return bind_value(index, std::string_view(text));
    }
    std::expected<void, StoreError> bind_value(int index, const char* text) {
        return bind_value(index, std::string_view(text));
    }
    std::expected<void, StoreError> bind_value(int index, bool value) {
        return bind_value(index, std::int64_t{value ? 1 : 0});
    }
    // Every integer that fits a signed 64-bit value; unsigned 64-bit values must be converted
    // by the caller, who knows what their high bit means.
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, std::int64_t> &&
                 (std::is_signed_v<Integer> || sizeof(Integer) < sizeof(std::int64_t)))
    std::expected<void, StoreError> bind_value(int index, Integer value) {
        return bind_value(index, static_cast<std::int64_t>(value));
    }
    template <class Value>
    std::expected<void, StoreError> bind_value(int index, const std::optional<Value>& value) {
        if (!value) return bind_value(index, std::nullopt);
        return bind_value(index, *value);
    }

    std::expected<void, StoreError> check_bind(int code);
    void release() noexcept;

    sqlite3_stmt* statement_ = nullptr;
    bool cached_ = false;
};

// Reads the columns of the current row of a statement. The first failure (a NULL or a value of
// the wrong type, an integer out of range, an unknown column name) is kept; later reads give
// empty values, so a reader reads all columns and then asks error() once.
class Row {
public:
    explicit Row(const Statement& statement) : statement_(statement.handle()) {}

    std::int64_t int64(int column);
    std::int32_t int32(int column);
    std::uint32_t uint32(int column);
    bool boolean(int column);
    std::string text(int column);
    std::optional<std::string> optional_text(int column);
    std::optional<std::int64_t> optional_int64(int column);
    std::optional<std::uint32_t> optional_uint32(int column);
    Bytes blob(int column);
    std::optional<Bytes> optional_blob(int column);

    // The index of the result column with this name, for rows read by column name.
    int column(std::string_view name);

    const std::optional<StoreError>& error() const noexcept { return error_; }

private:
    bool has_type(int column, int type);
    bool is_null(int column);
    bool in_range(int column, std::int64_t value, std::int64_t low, std::int64_t high);

    sqlite3_stmt* statement_;
    std::optional<StoreError> error_;
};

}  // namespace ombrelin::store
