/*
 * Walks a header section line by line from a given offset, counting field lines. It finds where
 * the section ends: at an empty line, at the end of the input, or at a stray line once enough
 * fields have been counted.
 */
#include "header_section.hpp"

namespace ombrelin::core {

bool is_header_field_line(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size() && line[pos] > ' ' && line[pos] < 0x7f && line[pos] != ':') ++pos;
    if (pos == 0) return false;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    return pos < line.size() && line[pos] == ':';
}

HeaderSectionEnd header_section_end(std::string_view raw, std::size_t start, std::size_t min_fields) {
    std::size_t fields = 0;
    std::size_t pos = start;
    while (pos < raw.size()) {
        const std::size_t newline = raw.find('\n', pos);
        const std::size_t next = newline == std::string_view::npos ? raw.size() : newline + 1;
        std::string_view line = raw.substr(pos, next - pos);
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) return {pos, false};
        // A blank-led line before any field is no continuation and is judged as a field line or a
        // stray line.
        const bool continuation = fields > 0 && (line.front() == ' ' || line.front() == '\t');
        if (!continuation) {
            if (is_header_field_line(line)) {
                ++fields;
            } else if (fields >= min_fields) {
                // The end is the start of the stray line, so that line goes to the body.
                return {pos, true};
            }
        }
        pos = next;
    }
    // The input ran out with no empty line.
    return {pos, false};
}

}  // namespace ombrelin::core
