#pragma once
// Ids and other values inside provider addresses.

#include "mail_core/error.hpp"
#include "mail_core/url.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::pim {

// Both encode every byte outside A-Z a-z 0-9 - . _ ~ as %XX: ids in paths (Graph's and
// Google's) and values in queries.
inline std::string encode_path_id(std::string_view id) { return core::percent_encode_value(id); }
inline std::string encode_query_value(std::string_view value) { return core::percent_encode_value(value); }

// An id as one path segment: encoded, and refused when it is empty, "." or ".." (which would
// name another resource) with InvalidInput "ungültige Kennung „<id>“".
std::expected<std::string, core::CoreError> id_path_segment(std::string_view id);

// A People resource name ("people/" and one or more ASCII letters, digits, "-" or "_") as it
// goes into an address, unchanged; anything else is refused with the same text.
std::expected<std::string, core::CoreError> people_resource_path(std::string_view resource_name);

}  // namespace ombrelin::pim
