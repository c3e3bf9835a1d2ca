#pragma once
// Where a header section ends. An empty line ends it, and so does a line that is neither a header
// field nor the continuation of one: that line and all after it are the body, as mail transfer
// agents and other readers take them (the parser would drop such a line and read on for header
// fields, losing the body).

#include <cstddef>
#include <string_view>

namespace ombrelin::core {

// "Name:" at the start of the line, the name of printable ASCII characters without a colon, white
// space allowed before the colon.
bool is_header_field_line(std::string_view line);

struct HeaderSectionEnd {
    std::size_t end = 0;      // just past the last line of the section, with its line end
    bool at_stray_line = false;  // a line that is no field and no continuation follows
};

// The section that starts at `start`. A stray line ends it only after `min_fields` field lines; a
// message must begin with a field, and what becomes of one that does not is the parser's affair.
// A MIME part may have no field at all.
HeaderSectionEnd header_section_end(std::string_view raw, std::size_t start, std::size_t min_fields);

}  // namespace ombrelin::core
