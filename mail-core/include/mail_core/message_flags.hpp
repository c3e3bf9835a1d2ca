#pragma once
// The IMAP system flags of a message, and their bit set as the store keeps it:
// 1 seen, 2 flagged, 4 answered, 8 draft, 16 deleted (not yet expunged).

#include <cstdint>

namespace ombrelin::core {

struct MessageFlags {
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
    bool deleted = false;

    // Higher bits are ignored.
    static constexpr MessageFlags from_bits(std::int64_t bits) {
        return {.seen = (bits & 1) != 0,
                .flagged = (bits & 2) != 0,
                .answered = (bits & 4) != 0,
                .draft = (bits & 8) != 0,
                .deleted = (bits & 16) != 0};
    }
    constexpr std::int64_t bits() const {
        return (seen ? 1 : 0) | (flagged ? 2 : 0) | (answered ? 4 : 0) | (draft ? 8 : 0) | (deleted ? 16 : 0);
    }
    friend bool operator==(const MessageFlags&, const MessageFlags&) = default;
};

}  // namespace ombrelin::core
