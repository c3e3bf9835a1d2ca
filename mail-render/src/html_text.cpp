#include "html_text.hpp"

namespace ombrelin::render {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_replacing(std::string& out, std::string_view text, std::string_view special) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while ((pos = text.find_first_of(special, start)) != std::string_view::npos) {
        out.append(text.substr(start, pos - start));
        switch (text[pos]) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            default: out.append(replacement_character); break;
        }
        start = pos + 1;
    }
    out.append(text.substr(start));
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
    append_replacing(out, text, std::string_view("&<>\0", 4));
}

void append_escaped_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, std::string_view("&\"<>\0", 5));
}

void append_raw_text(std::string& out, std::string_view text) {
    append_replacing(out, text, std::string_view("\0", 1));
}

}  // namespace ombrelin::render
