#pragma once

#include "gmime_message.hpp"
#include "mail_core/message.hpp"

#include <string_view>
#include <vector>

namespace ombrelin::core {

HeaderSummary build_summary(GMimeMessage* message);

// The summary of a header block through the parser's message (what parse_summary does for a
// block that is not made of plain field lines).
HeaderSummary summary_by_parser(std::string_view block);

// The ids of an id header (Message-ID, In-Reply-To, References), in header order.
std::vector<std::string> header_id_list(const char* value);

std::vector<Address> convert_address_list(InternetAddressList* list);

// A Date value (unfolded, decoded) as UTC seconds. A zone written straight after the time
// ("00:01+0000", "10:30GMT") is read as the zone: the parser alone drops the time or the zone.
std::optional<std::chrono::sys_seconds> decode_date(const char* value);

// True for "multipart/mixed" and "multipart/related" (ASCII case ignored, parameters ignored).
bool is_mixed_or_related(std::string_view content_type);

}  // namespace ombrelin::core
