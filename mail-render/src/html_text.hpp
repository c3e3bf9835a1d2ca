#pragma once
// Escaping for the serialiser: every attribute value is written in double quotes.

#include <string>
#include <string_view>

namespace ombrelin::render {

// '&', '<' and '>' as references; a NUL character as U+FFFD.
void append_escaped_text(std::string& out, std::string_view text);

// '&', '"', '<' and '>' as references; a NUL character as U+FFFD.
void append_escaped_attribute(std::string& out, std::string_view value);

// The same for text and attribute values taken from a parsed tree: besides, a carriage return is
// written as a reference, and the characters the parser would read as U+FFFD (other control
// characters, noncharacters) and bytes that are no valid UTF-8 as U+FFFD, so that the output is
// valid UTF-8 and parses back to the same tree.
void append_tree_text(std::string& out, std::string_view text);
void append_tree_attribute(std::string& out, std::string_view value);

// Raw text (a style sheet) with a NUL character as U+FFFD.
void append_raw_text(std::string& out, std::string_view text);

}  // namespace ombrelin::render
