#pragma once

#include <string_view>

namespace ombrelin::core {

// The threading key of a subject: reply and forward prefixes ("Re:", "AW:", "Fwd[2]:" ...) and
// leading white space stripped, repeatedly. The result is a suffix of the input.
std::string_view normalize_subject(std::string_view subject);

}  // namespace ombrelin::core
