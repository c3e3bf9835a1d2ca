#pragma once
// Escaping of text and attribute values; every attribute value is written in double quotes. Each
// form writes an ill-formed UTF-8 sequence as U+FFFD.

#include <string>
#include <string_view>

namespace ombrelin::render {

// '&', '<' and '>' as references; a NUL character as U+FFFD.
void append_escaped_text(std::string& out, std::string_view text);

// '&', '"', '<' and '>' as references; a NUL character as U+FFFD.
void append_escaped_attribute(std::string& out, std::string_view value);

// The sanitiser's forms of the two above: in addition, every character that the parser would
// not read back as itself when written raw (the controls other than tab and line feed, CR
// included, DEL, the C1 controls and the noncharacters) as a decimal numeric reference, so that
// the output parses to the same tree again.
void append_serialised_text(std::string& out, std::string_view text);
void append_serialised_attribute(std::string& out, std::string_view value);

// Raw text (a style sheet) with a NUL character as U+FFFD. The parser never leaves a CR or
// another control in raw text, and a reference would not be read there anyway.
void append_raw_text(std::string& out, std::string_view text);

}  // namespace ombrelin::render
