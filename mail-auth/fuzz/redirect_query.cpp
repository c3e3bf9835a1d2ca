// The query of a redirect request comes from whatever connects to the loopback listener.
#include "mail_auth/loopback_receiver.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : ombrelin::auth::parse_query_pairs(query)) {
        if (key.size() > query.size() * 3 || value.size() > query.size() * 3) std::abort();
    }
    (void)ombrelin::auth::percent_decode(query);
    return 0;
}
