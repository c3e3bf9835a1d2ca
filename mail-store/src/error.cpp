/*
 * Turns a StoreError into display text and into a core error. NotFound and Invalid become their
 * own core kinds; every other kind becomes a storage error built from display_text, which prefixes
 * corrupt rows and drops the text of NotFound.
 */
#include "mail_store/error.hpp"

namespace ombrelin::store {

std::string display_text(const StoreError& error) {
    switch (error.kind) {
        case StoreErrorKind::Corrupt: return "corrupt row: " + error.text;
        case StoreErrorKind::NotFound: return "not found";
        case StoreErrorKind::Sqlite:
        case StoreErrorKind::Json:
        case StoreErrorKind::Invalid: break;
    }
    return error.text;
}

core::CoreError store_error_text(const StoreError& error) {
    switch (error.kind) {
        case StoreErrorKind::NotFound: return core::CoreError::not_found("record");
        case StoreErrorKind::Invalid: return core::CoreError::invalid_input(error.text);
        case StoreErrorKind::Sqlite:
        case StoreErrorKind::Json:
        case StoreErrorKind::Corrupt: break;
    }
    return core::CoreError::storage(display_text(error));
}

}  // namespace ombrelin::store
