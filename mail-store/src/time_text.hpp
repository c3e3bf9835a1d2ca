#pragma once

#include <chrono>
#include <string>

namespace ombrelin::store {

// YYYY-MM-DDTHH:MM:SSZ in UTC, so that text order is time order.
std::string utc_text(std::chrono::sys_seconds time);

}  // namespace ombrelin::store
