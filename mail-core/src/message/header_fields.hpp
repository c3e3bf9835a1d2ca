#pragma once
// A header block read field by field without building a message: for the summary of headers that
// a folder synchronisation fetches by the thousand, where building the parser's message objects
// cost far more than the fields themselves. The decoding of the values (encoded words, addresses,
// dates, ids) is still the parser's.

#include "mail_core/message.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace ombrelin::core {

struct HeaderField {
    std::string_view name;
    std::string_view raw_value;  // all after the colon, continuation lines and the final line end included
};

// The fields of a block made of plain field lines ("Name:" at the start, continuation lines
// beginning with a blank or a tab, every line ending in a line feed, carriage returns only before
// one, no NUL) with at least one field not named Content-*. None for any other block: the parser
// reads that one.
std::optional<std::vector<HeaderField>> read_plain_header_fields(std::string_view block);

// The summary of such fields, as build_summary makes it of the parsed message: the last Subject
// and Date count, the first Message-ID, In-Reply-To, References and Content-Type, and the
// addresses of every From, To, Cc and Reply-To field. None when an address field does not parse as
// a whole (the parser reads that block).
std::optional<HeaderSummary> summary_of_fields(const std::vector<HeaderField>& fields);

}  // namespace ombrelin::core
