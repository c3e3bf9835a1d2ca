#pragma once
// A JSON value as the record readers walk it. Read from text, it keeps object members in the
// order and number given (duplicates included) and the places of its parts in that text; taken
// from an already parsed document, members come in ascending name order and places are 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrelin::core {

enum class JsonKind { null, boolean, integer, big_integer, floating, string, array, object };

struct JsonMember;

struct JsonNode {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    bool negative = false;             // integer: the value is minus `magnitude`
    std::uint64_t magnitude = 0;       // integer
    double floating = 0;               // floating
    std::string text;                  // string; big_integer: its digits as written
    std::vector<JsonNode> elements;    // array
    std::vector<JsonMember> members;   // object
    std::size_t begin = 0;             // text offset of the first character
    std::size_t end = 0;               // text offset just past the last character
};

struct JsonMember {
    std::string name;
    std::size_t name_end = 0;          // text offset just past the name's closing quote
    JsonNode value;
};

}  // namespace ombrelin::core
