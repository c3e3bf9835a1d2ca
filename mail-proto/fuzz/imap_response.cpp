// Fuzz target: one server response through the IMAP response parser and the conversions that
// read its results (LIST mapping with the mailbox-name decoder, flags and keywords); a response
// that the flag fetch reads itself must come out the same.
#include "../src/flag_fetch_line.hpp"

#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/imap_parser.hpp>
#include <mail_proto/utf7.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto response = ombrelin::proto::imap::parse_response(input);
    if (const auto line = ombrelin::proto::read_flag_fetch_line(input)) {
        const auto* fetch = response ? std::get_if<ombrelin::proto::imap::FetchData>(&*response) : nullptr;
        require(fetch && fetch->uid == line->uid && fetch->flags.has_value() == line->has_flags &&
                ombrelin::proto::flags_from_fetch(*fetch) == line->flags &&
                ombrelin::proto::keywords_from_fetch(*fetch) == line->keywords);
    }
    if (!response) return 0;
    if (auto* entry = std::get_if<ombrelin::proto::imap::ListEntry>(&*response)) {
        ombrelin::proto::map_list_entry(*entry);
    } else if (auto* fetch = std::get_if<ombrelin::proto::imap::FetchData>(&*response)) {
        ombrelin::proto::flags_from_fetch(*fetch);
        ombrelin::proto::keywords_from_fetch(*fetch);
    }
    ombrelin::proto::utf7_decode(input);
    return 0;
}
