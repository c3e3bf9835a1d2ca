#pragma once
// The target of the store's own log lines.

#include <string_view>

namespace ombrelin::store {

inline constexpr std::string_view store_log_target = "mail_store";

}  // namespace ombrelin::store
