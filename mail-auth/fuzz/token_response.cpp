// The token endpoint's answer bodies come from the network: both readers must take any bytes.
#include "mail_auth/token_endpoint.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)ombrelin::auth::read_tokens(body);
    (void)ombrelin::auth::read_token_error(body);
    return 0;
}
