#pragma once
// The Date header value of messages that tests and benchmarks seed.

#include <chrono>
#include <string>

namespace ombrelin::testing {

// "Mon, 02 Dec 2024 10:00:00 +0000" (RFC 5322, in UTC).
std::string message_date(std::chrono::sys_seconds at);

}  // namespace ombrelin::testing
