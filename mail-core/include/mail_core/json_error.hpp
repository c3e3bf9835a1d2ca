#pragma once

#include <string>

namespace ombrelin::core {

// A failed JSON read. `message` is the whole display text, position suffix included when the
// value was read from text (" at line L column C").
struct JsonError {
    std::string message;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

}  // namespace ombrelin::core
