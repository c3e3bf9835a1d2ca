/*
 * Formats a CoreError as a fixed prefix naming its kind followed by its detail; for example,
 * Network with detail "timeout" becomes "network: timeout".
 */
#include "mail_core/error.hpp"

namespace ombrelin::core {

namespace {

std::string_view prefix(CoreErrorKind kind) {
    switch (kind) {
        case CoreErrorKind::NotFound: return "not found: ";
        case CoreErrorKind::InvalidInput: return "invalid input: ";
        case CoreErrorKind::Storage: return "storage: ";
        case CoreErrorKind::Network: return "network: ";
        case CoreErrorKind::Auth: return "authentication failed: ";
    }
    // A kind value outside the listed enumerators gets no prefix at all.
    return "";
}

}  // namespace

std::string fmt_core_error(const CoreError& error) {
    std::string text(prefix(error.kind));
    text += error.detail;
    return text;
}

}  // namespace ombrelin::core
