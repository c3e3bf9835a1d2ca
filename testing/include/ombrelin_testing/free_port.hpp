#pragma once

#include <cstdint>

namespace ombrelin::testing {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice for port 0). Never the
// same port twice in one process. Another process may still take it before the caller binds, so
// servers started on such a port should retry with a new one when the bind fails.
std::uint16_t free_loopback_port();

}  // namespace ombrelin::testing
