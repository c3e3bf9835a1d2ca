#pragma once
// Pieces of URLs: percent-encoding of values and the parts of an absolute address.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::core {

// Unreserved bytes (A-Z a-z 0-9 - . _ ~) stay; every other byte becomes %XX (upper case).
std::string percent_encode_value(std::string_view value);

// The parts of an absolute URL as libcurl's parser reads them, the port filled in from the scheme
// when not written and the path "/" when empty; none when the parser refuses the text.
struct UrlParts {
    std::string scheme;
    std::string host;
    unsigned port = 0;
    std::string path;
};
std::optional<UrlParts> split_url(std::string_view url);

}  // namespace ombrelin::core
