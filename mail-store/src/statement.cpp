/*
 * Wraps an SQLite prepared statement so callers can bind typed parameters, step through results
 * and read typed columns from the current row. A Statement owns its handle unless it came from a
 * cache; in that case release resets the handle and clears its bindings instead of finalizing it,
 * so the cache can use it again. A Row reads from the statement's current row and keeps the first
 * failure in error_. After that, each typed reader returns a default value, so callers read every
 * column and then check error() once. single_int64 combines step and Row to read one integer from
 * the first row.
 */
#include "mail_store/statement.hpp"

#include "mail_store/connection.hpp"

#include "mail_core/unicode.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace ombrelin::store {

namespace {

// Gives names for SQLite's fundamental types, used in the type error message; any other code reads
// as "Null".
std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

// The source is left holding a null handle, so its destructor releases nothing and the handle is
// released exactly once.
Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), cached_(other.cached_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this guard, a self-move would release the handle it is about to take back.
    if (this != &other) {
        release();
        statement_ = std::exchange(other.statement_, nullptr);
        cached_ = other.cached_;
    }
    return *this;
}

Statement::~Statement() { release(); }

// Setting the handle to null afterwards makes a second call, for example from the destructor after
// a move-assignment, a no-op.
void Statement::release() noexcept {
    if (statement_ == nullptr) return;
    if (cached_) {
        reset();
    } else {
        sqlite3_finalize(statement_);
    }
    statement_ = nullptr;
}

// sqlite3_reset keeps the bound values, so sqlite3_clear_bindings sets them all to NULL; this way
// a reused cached statement never carries over a parameter from its previous use.
void Statement::reset() noexcept {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

// The error is read from the connection that owns the statement, because the bind functions return
// only a code.
std::expected<void, StoreError> Statement::check_bind(int code) {
    if (code == SQLITE_OK) return {};
    return std::unexpected(last_error(sqlite3_db_handle(statement_)));
}

std::expected<void, StoreError> Statement::bind_value(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(statement_, index, value));
}

std::expected<void, StoreError> Statement::bind_value(int index, std::string_view text) {
    // A non-null pointer even for the empty text: a null one would bind NULL.
    return check_bind(sqlite3_bind_text64(statement_, index, text.empty() ? "" : text.data(), text.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

// Like the text case, an empty blob points at a static byte so that a zero-length blob is bound
// rather than NULL. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's span may end
// after the call.
std::expected<void, StoreError> Statement::bind_value(int index, Blob blob) {
    static constexpr std::uint8_t empty = 0;
    const void* data = blob.bytes.empty() ? &empty : blob.bytes.data();
    return check_bind(sqlite3_bind_blob64(statement_, index, data, blob.bytes.size(), SQLITE_TRANSIENT));
}

std::expected<void, StoreError> Statement::bind_value(int index, std::nullopt_t) {
    return check_bind(sqlite3_bind_null(statement_, index));
}

// Returns true while a row is available and false once the statement is done; any other code, such
// as busy or a constraint failure, becomes an error.
std::expected<bool, StoreError> Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(last_error(sqlite3_db_handle(statement_)));
}

// Steps until done and discards any rows, which suits statements that only write.
std::expected<void, StoreError> Statement::run() {
    for (;;) {
        auto stepped = step();
        if (!stepped) return std::unexpected(std::move(stepped.error()));
        if (!*stepped) return {};
    }
}

// Reads only the first row and leaves any others unread. It fails if there are no rows or if
// column 0 is not an integer; for example, SELECT EXISTS(...) yields 0 or 1.
std::expected<std::int64_t, StoreError> Statement::single_int64() {
    auto stepped = step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (!*stepped) return std::unexpected(StoreError::sqlite("query returned no rows"));
    Row row(*this);
    const std::int64_t value = row.int64(0);
    if (row.error()) return std::unexpected(*row.error());
    return value;
}

// There is no conversion: a column stored as the text "5" fails an integer read with a message
// such as "invalid column type Text at index: 2, name: payload".
bool Row::has_type(int column, int type) {
    if (error_) return false;
    const int found = sqlite3_column_type(statement_, column);
    if (found == type) return true;
    const char* name = sqlite3_column_name(statement_, column);
    error_ = StoreError::sqlite("invalid column type " + std::string(type_name(found)) + " at index: " +
                                std::to_string(column) + ", name: " + (name != nullptr ? name : "?"));
    return false;
}

bool Row::is_null(int column) { return !error_ && sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// For example, reading 3000000000 through int32, or -1 through uint32, records an error and the
// reader returns 0.
bool Row::in_range(int column, std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value >= low && value <= high) return true;
    error_ = StoreError::sqlite("integral value out of range at index " + std::to_string(column) + ": " +
                                std::to_string(value));
    return false;
}

std::int64_t Row::int64(int column) {
    if (!has_type(column, SQLITE_INTEGER)) return 0;
    return sqlite3_column_int64(statement_, column);
}

std::int32_t Row::int32(int column) {
    const std::int64_t value = int64(column);
    if (error_ || !in_range(column, value, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

std::uint32_t Row::uint32(int column) {
    const std::int64_t value = int64(column);
    if (error_ || !in_range(column, value, 0, std::numeric_limits<std::uint32_t>::max())) return 0;
    return static_cast<std::uint32_t>(value);
}

// Any nonzero integer is true; a column that is not an integer records an error and reads as
// false.
bool Row::boolean(int column) { return int64(column) != 0; }

// Bytes that are not valid UTF-8 are converted by core::to_valid_utf8 instead of failing the row.
std::string Row::text(int column) {
    if (!has_type(column, SQLITE_TEXT)) return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const std::string_view value(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    if (core::is_valid_utf8(value)) return std::string(value);
    return core::to_valid_utf8(value);
}

// NULL yields nullopt without an error; any other type that is not text records one. Once an error
// is set, is_null is false and the result is also nullopt.
std::optional<std::string> Row::optional_text(int column) {
    if (is_null(column)) return std::nullopt;
    std::string value = text(column);
    if (error_) return std::nullopt;
    return value;
}

std::optional<std::int64_t> Row::optional_int64(int column) {
    if (is_null(column)) return std::nullopt;
    const std::int64_t value = int64(column);
    if (error_) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> Row::optional_uint32(int column) {
    if (is_null(column)) return std::nullopt;
    const std::uint32_t value = uint32(column);
    if (error_) return std::nullopt;
    return value;
}

// For a zero-length blob SQLite returns a null pointer, which this read maps to empty Bytes.
Bytes Row::blob(int column) {
    if (!has_type(column, SQLITE_BLOB)) return {};
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    if (data == nullptr) return {};
    return Bytes(data, data + size);
}

std::optional<Bytes> Row::optional_blob(int column) {
    if (is_null(column)) return std::nullopt;
    Bytes value = blob(column);
    if (error_) return std::nullopt;
    return value;
}

// Searches by exact, case-sensitive name. An unknown name records an error and returns index 0, so
// later readers return defaults instead of reading the wrong column unnoticed.
int Row::column(std::string_view name) {
    const int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i) {
        const char* found = sqlite3_column_name(statement_, i);
        if (found != nullptr && name == found) return i;
    }
    if (!error_) error_ = StoreError::sqlite("invalid column name: " + std::string(name));
    return 0;
}

}  // namespace ombrelin::store
