#pragma once
// One message of a header fetch, as the IMAP client delivers it to the store.

#include "mail_core/message.hpp"
#include "mail_core/message_flags.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::core {

// A date-time with the UTC offset the server wrote it in.
struct OffsetDateTime {
    std::chrono::sys_seconds utc{};
    std::int32_t offset_minutes = 0;
    friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

struct FetchedHeader {
    std::uint32_t uid = 0;
    MessageFlags flags;
    std::vector<std::string> keywords;  // the flags without a leading backslash, in server order
    std::uint32_t size = 0;             // RFC822.SIZE, 0 when not sent
    std::optional<OffsetDateTime> internal_date;
    std::optional<std::uint64_t> modseq;  // MODSEQ, when the server sent one
    HeaderSummary summary;                // of the header section; empty when there was none
    friend bool operator==(const FetchedHeader&, const FetchedHeader&) = default;
};

}  // namespace ombrelin::core
