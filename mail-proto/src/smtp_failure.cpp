/*
 * Renders an SmtpFailure as user-facing text and maps it to a ProtoError. kind_text supplies the
 * label, smtp_failure_text appends the cause, and smtp_failure_error chooses between LoginRejected
 * and Smtp by looking at that finished text.
 */
#include "smtp_failure.hpp"

#include "mail_core/unicode.hpp"

namespace ombrelin::proto {

namespace {

std::string kind_text(const SmtpFailure& failure) {
    switch (failure.kind) {
        case SmtpFailure::Kind::Permanent: return "permanent error (" + std::to_string(failure.code) + ")";
        case SmtpFailure::Kind::Transient: return "transient error (" + std::to_string(failure.code) + ")";
        case SmtpFailure::Kind::Response: return "response error";
        case SmtpFailure::Kind::Internal: return "internal client error";
        case SmtpFailure::Kind::Connection: return "Connection error";
        case SmtpFailure::Kind::Network: return "network error";
        case SmtpFailure::Kind::Tls: return "tls error";
    }
    // Reached only for a value outside the enumerators, because every listed kind returns inside
    // the switch.
    return "internal client error";
}

}  // namespace

std::string smtp_failure_text(const SmtpFailure& failure) {
    std::string text = kind_text(failure);
    if (!failure.cause.empty()) text += ": " + failure.cause;
    return text;
}

ProtoError smtp_failure_error(const SmtpFailure& failure) {
    std::string text = smtp_failure_text(failure);
    // The search covers the whole lowered text, label and cause together, so code 535 with the
    // cause "Authentication failed" becomes LoginRejected, while a 454 with the same text stays
    // Smtp.
    const bool refused_login = failure.kind == SmtpFailure::Kind::Permanent &&
                               core::to_lower_ascii(text).find("auth") != std::string::npos;
    if (refused_login) return ProtoError::LoginRejected{std::move(text)};
    return ProtoError::Smtp{std::move(text)};
}

}  // namespace ombrelin::proto
