#pragma once
// The FETCH responses of a flag fetch read without the general response parser: a server sends
// one per message, "* 17 FETCH (UID 4711 FLAGS (\Seen $Work))", thousands per command, and the
// general parser with its response records cost several times the bytes' own reading.

#include <mail_core/message_flags.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

struct FlagFetchLine {
    std::uint32_t uid = 0;
    bool has_flags = false;  // a FLAGS item was there (an empty one counts)
    core::MessageFlags flags;
    std::vector<std::string> keywords;
};

// The UID and flags of a response made of nothing but "* " number " FETCH (" and UID and FLAGS
// items in upper case, one blank apart, ")" and the line end, as flags_from_fetch and
// keywords_from_fetch read the same response after the general parser. None for every other
// response, and for one without UID: the general parser reads those.
std::optional<FlagFetchLine> read_flag_fetch_line(std::string_view response);

}  // namespace ombrelin::proto
