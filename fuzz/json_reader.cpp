// Feeds arbitrary bytes to every JSON reader of the core records, from text and, where the bytes
// parse, from a parsed document. Nothing may crash, and every text that comes out (messages and
// rewritten records) must be valid UTF-8 and read back to the same record.

#include "mail_core/account.hpp"
#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "mail_core/scope.hpp"
#include "mail_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace ombrelin::core;

void require(bool condition) {
    if (!condition) std::abort();
}

template <class T>
void check(const JsonResult<T>& result) {
    if (!result) {
        require(is_valid_utf8(result.error().message));
        return;
    }
    const std::string text = write_json(*result);
    require(is_valid_utf8(text));
    require(read_json_text<T>(text) == result);
}

template <class T>
void read_both_ways(std::string_view text, const nlohmann::json* document) {
    check(read_json_text<T>(text));
    if (document) check(read_json_value<T>(*document));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json* parsed = document.is_discarded() ? nullptr : &document;
    read_both_ways<ServerConfig>(text, parsed);
    read_both_ways<std::vector<Address>>(text, parsed);
    read_both_ways<Event>(text, parsed);
    read_both_ways<ContactFields>(text, parsed);
    read_both_ways<Scope>(text, parsed);
    read_both_ways<std::vector<std::string>>(text, parsed);
    if (parsed) require(is_valid_utf8(write_json_sorted(document)));
    return 0;
}
