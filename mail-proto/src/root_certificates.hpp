#pragma once
// The trusted root certificates compiled into the program (PEM, one certificate per entry, in
// the order of the bundle they were generated from).

#include <array>
#include <span>
#include <string_view>

namespace ombrelin::proto::detail {

std::span<const std::string_view> root_certificates_pem();

}  // namespace ombrelin::proto::detail
