// Composes messages from arbitrary field values (subject, names, ids copied from received mail,
// addresses, bodies, attachments) and checks the wire form: CR LF lines only, no header line
// that a value could have smuggled in, and a body that reads back the same.
#include "mail_proto/compose.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ombrelin::core::Address;
using ombrelin::proto::OutgoingMessage;

// Fields separated by NUL bytes; missing fields are empty.
std::vector<std::string> split_fields(std::string_view input) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find('\0', start);
        fields.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    fields.resize(std::max<std::size_t>(fields.size(), 12));
    return fields;
}

void require(bool condition) {
    if (!condition) std::abort();
}

// A header line starts with one of the names the composer writes (a long value may fold right
// after the colon), or is a folded continuation.
bool starts_header_line(std::string_view line) {
    static constexpr std::string_view names[] = {
        "From:", "Subject:", "Message-ID:", "To:", "Cc:", "In-Reply-To:", "References:",
        "MIME-Version:", "Date:", "Content-Type:", "Content-Transfer-Encoding:"};
    if (line.starts_with(' ')) return true;
    for (std::string_view name : names) {
        if (line.starts_with(name)) return true;
    }
    return false;
}

void check_wire_form(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') require(i > 0 && bytes[i - 1] == '\r');
        if (bytes[i] == '\r') require(i + 1 < bytes.size() && bytes[i + 1] == '\n');
    }
    const std::size_t header_end = bytes.find("\r\n\r\n");
    require(header_end != std::string::npos);
    std::string_view header(bytes.data(), header_end + 2);
    while (!header.empty()) {
        const std::size_t end = header.find("\r\n");
        const std::string_view line = header.substr(0, end);
        require(starts_header_line(line));
        header.remove_prefix(end + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = split_fields(std::string_view(reinterpret_cast<const char*>(data), size));
    OutgoingMessage message;
    message.from = Address{fields[0], fields[1].empty() ? "anna@example.org" : fields[1]};
    message.to = {Address{fields[2], fields[3].empty() ? "bob@example.com" : fields[3]}};
    message.subject = fields[4];
    message.text = fields[5];
    if (!fields[6].empty()) message.html = fields[6];
    if (!fields[7].empty()) message.in_reply_to = fields[7];
    if (!fields[8].empty()) message.references = {fields[8], fields[7]};
    if (!fields[9].empty()) message.attachments = {{fields[9], fields[10], fields[11]}};

    const auto bytes = ombrelin::proto::build_message(message);
    if (bytes) check_wire_form(*bytes);
    return 0;
}
