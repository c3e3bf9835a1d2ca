#include "header_fields.hpp"

#include "gmime_message.hpp"
#include "header_summary.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace ombrelin::core {
namespace {

bool is_name_char(char c) { return c > ' ' && c < 0x7f && c != ':'; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Plain ASCII without an encoded word decodes to itself.
bool needs_decoding(std::string_view text) {
    return text.find("=?") != std::string_view::npos ||
           std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A field value the way the parser gives it: unfolded, encoded words and 8-bit text decoded.
struct DecodedValue {
    explicit DecodedValue(std::string_view raw) {
        const std::string raw_text(raw);
        text = g_mime_utils_header_unfold(raw_text.c_str());
        if (text && needs_decoding(text)) {
            char* decoded = g_mime_utils_header_decode_text(nullptr, text);
            g_free(text);
            text = decoded;
        }
    }
    ~DecodedValue() { g_free(text); }
    DecodedValue(const DecodedValue&) = delete;
    DecodedValue& operator=(const DecodedValue&) = delete;
    char* text = nullptr;
};

// None when the value does not parse as a whole: the message keeps the addresses before the
// fault, which the parser's function for a single value does not tell.
std::optional<std::vector<Address>> parse_addresses(const std::string& raw) {
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, raw.c_str()));
    if (!list) return std::nullopt;
    return convert_address_list(list.get());
}

// The same, remembered per thread for the last few hundred values: the parser builds and frees
// an object per address, which cost more than all the rest of a summary, and a folder's headers
// name the same senders and recipients (the account's own address above all) again and again.
std::optional<std::vector<Address>> addresses_of(std::string_view raw) {
    constexpr std::size_t remembered = 512;
    thread_local std::unordered_map<std::string, std::optional<std::vector<Address>>> known;
    std::string key(raw);
    if (const auto found = known.find(key); found != known.end()) return found->second;
    auto addresses = parse_addresses(key);
    if (known.size() == remembered) known.clear();
    known.emplace(std::move(key), addresses);
    return addresses;
}

std::vector<std::string> ids_of(std::optional<std::string_view> raw) {
    if (!raw) return {};
    return header_id_list(std::string(*raw).c_str());
}

std::optional<std::chrono::sys_seconds> date_of(std::string_view raw) {
    const DecodedValue value(raw);
    return decode_date(value.text);
}

}  // namespace

std::optional<std::vector<HeaderField>> read_plain_header_fields(std::string_view block) {
    std::vector<HeaderField> fields;
    std::size_t pos = 0;
    while (pos < block.size()) {
        const std::size_t newline = block.find('\n', pos);
        if (newline == std::string_view::npos) return std::nullopt;
        const std::string_view line = block.substr(pos, newline - pos);
        const std::size_t cr = line.find('\r');
        if (line.find('\0') != std::string_view::npos || (cr != std::string_view::npos && cr + 1 != line.size())) {
            return std::nullopt;
        }
        if (line.starts_with(' ') || line.starts_with('\t')) {
            if (fields.empty()) return std::nullopt;
            auto& last = fields.back();
            const auto start = static_cast<std::size_t>(last.raw_value.data() - block.data());
            last.raw_value = block.substr(start, newline + 1 - start);
        } else {
            std::size_t colon = 0;
            while (colon < line.size() && is_name_char(line[colon])) ++colon;
            if (colon == 0 || colon == line.size() || line[colon] != ':') return std::nullopt;
            fields.push_back({line.substr(0, colon), block.substr(pos + colon + 1, newline + 1 - (pos + colon + 1))});
        }
        pos = newline + 1;
    }
    // The parser puts the Content- fields on the message's body part: without any other field
    // the message has no header of its own and is rejected.
    const bool only_content_fields = std::all_of(fields.begin(), fields.end(), [](const HeaderField& field) {
        return field.name.size() >= 8 && same_name(field.name.substr(0, 8), "Content-");
    });
    if (only_content_fields) return std::nullopt;
    return fields;
}

std::optional<HeaderSummary> summary_of_fields(const std::vector<HeaderField>& fields) {
    HeaderSummary summary;
    std::vector<Address> from;
    std::optional<std::string_view> message_id, in_reply_to, references, content_type, subject, date;
    const auto first = [](std::optional<std::string_view>& slot, std::string_view value) {
        if (!slot) slot = value;
    };
    for (const HeaderField& field : fields) {
        if (same_name(field.name, "Message-ID")) {
            first(message_id, field.raw_value);
        } else if (same_name(field.name, "In-Reply-To")) {
            first(in_reply_to, field.raw_value);
        } else if (same_name(field.name, "References")) {
            first(references, field.raw_value);
        } else if (same_name(field.name, "Content-Type")) {
            first(content_type, field.raw_value);
        } else if (same_name(field.name, "Subject")) {
            subject = field.raw_value;
        } else if (same_name(field.name, "Date")) {
            date = field.raw_value;
        } else {
            for (const auto& [name, list] : {std::pair{"From", &from}, std::pair{"To", &summary.to},
                                             std::pair{"Cc", &summary.cc}, std::pair{"Reply-To", &summary.reply_to}}) {
                if (!same_name(field.name, name)) continue;
                auto addresses = addresses_of(field.raw_value);
                if (!addresses) return std::nullopt;
                list->insert(list->end(), std::make_move_iterator(addresses->begin()),
                             std::make_move_iterator(addresses->end()));
            }
        }
    }
    if (!from.empty()) summary.from = from.front();
    summary.has_attachments = content_type && is_mixed_or_related(*content_type);
    if (const auto ids = ids_of(message_id); !ids.empty()) summary.message_id = ids.back();
    if (const auto ids = ids_of(in_reply_to); !ids.empty()) summary.in_reply_to = ids.front();
    summary.references = ids_of(references);
    if (subject) {
        const DecodedValue value(*subject);
        if (value.text) summary.subject = std::string(trim_white_space(to_valid_utf8(value.text)));
    }
    if (date) summary.date = date_of(*date);
    return summary;
}

}  // namespace ombrelin::core
