#include "mail_core/json_messages.hpp"

namespace ombrelin::core {

namespace {

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

}  // namespace

std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected) {
    std::string text = "unknown variant " + quoted(found) + ", ";
    switch (expected.size()) {
        case 0: return text + "there are no variants";
        case 1: return text + "expected " + quoted(expected[0]);
        case 2: return text + "expected " + quoted(expected[0]) + " or " + quoted(expected[1]);
        default: break;
    }
    text += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(expected[i]);
    }
    return text;
}

}  // namespace ombrelin::core
