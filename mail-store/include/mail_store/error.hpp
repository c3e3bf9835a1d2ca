#pragma once
// The error of every store operation, its display text and what the front end sees of it.

#include "mail_core/error.hpp"
#include "mail_core/json_error.hpp"

#include <string>

namespace ombrelin::store {

enum class StoreErrorKind {
    Sqlite,    // the database layer failed (open, prepare, bind, step, column conversion)
    Json,      // a JSON or enumeration column could not be read or written
    Corrupt,   // a stored value that a row reader cannot accept
    NotFound,  // the one named row an operation needs does not exist
    Invalid,   // the caller's input was refused with a message of the store's own
};

struct StoreError {
    StoreErrorKind kind;
    // Sqlite and Json: the wrapped error's text; Corrupt: the detail; Invalid: the message.
    std::string text;

    static StoreError sqlite(std::string text) { return {StoreErrorKind::Sqlite, std::move(text)}; }
    static StoreError json(const core::JsonError& error) { return {StoreErrorKind::Json, error.message}; }
    static StoreError json(std::string text) { return {StoreErrorKind::Json, std::move(text)}; }
    static StoreError corrupt(std::string detail) { return {StoreErrorKind::Corrupt, std::move(detail)}; }
    static StoreError not_found() { return {StoreErrorKind::NotFound, {}}; }
    static StoreError invalid(std::string message) { return {StoreErrorKind::Invalid, std::move(message)}; }

    friend bool operator==(const StoreError&, const StoreError&) = default;
};

// "corrupt row: <detail>", "not found", or the carried text unchanged.
std::string display_text(const StoreError& error);

// NotFound becomes NotFound "record", Invalid becomes InvalidInput with its message, everything
// else becomes Storage with the display text.
core::CoreError store_error_text(const StoreError& error);

}  // namespace ombrelin::store
