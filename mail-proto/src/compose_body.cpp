/*
 * Prepares the body of one MIME part. choose_transfer_encoding picks 7bit, quoted-printable or
 * base64 from the bytes and the content kind. encode_content then gives text CR LF line ends and
 * applies that encoding, so both calls should get the same kind. MediaTypeParser checks a
 * Content-Type value and rewrites it with canonical spacing. filename_parameter builds a quoted or
 * RFC 2231 file name, using split_percent_encoded for long values; quoting and hex escapes come
 * from the header helpers.
 */
#include "compose_body.hpp"

#include "mail_core/base64.hpp"
#include "compose_header.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>
#include <vector>

namespace ombrelin::proto {

namespace {

constexpr std::size_t max_seven_bit_line = 75;
constexpr std::size_t max_encoded_line = 76;

bool is_printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The 7bit test. A line's length counts every byte up to its line feed, and for every line after
// the first also the line feed that ended the line before.
bool fits_seven_bit(std::string_view content, ContentKind kind) {
    std::size_t line_length = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto c = static_cast<unsigned char>(content[i]);
        // NUL is not allowed in 7bit data (RFC 2045) and does not survive many mail systems.
        if (c > 127 || c == 0) return false;
        const bool cr_of_pair = c == '\r' && i + 1 < content.size() && content[i + 1] == '\n';
        if (c == '\r' && !cr_of_pair) return false;
        if (c == '\n') {
            const bool lf_of_pair = i > 0 && content[i - 1] == '\r';
            // Text may keep lone line feeds because encode_content turns them into CR LF.
            // Attachment bytes are sent unchanged, so a lone LF there rules out 7bit.
            if (kind == ContentKind::attachment && !lf_of_pair) return false;
            line_length = 1;
            continue;
        }
        if (++line_length > max_seven_bit_line) return false;
    }
    return true;
}

bool has_byte_above_127(std::string_view content) {
    return std::ranges::any_of(content, [](char c) { return static_cast<unsigned char>(c) > 127; });
}

// CR, LF and bytes above 127 all count as unprintable here. Example: "héllo" is 6 bytes with 2
// above 127; 2 is not more than 6 / 3, so quoted-printable is chosen.
bool mostly_unprintable(std::string_view content) {
    const auto unprintable = std::ranges::count_if(content, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != '\t' && !is_printable_ascii(byte);
    });
    return static_cast<std::size_t>(unprintable) > content.size() / 3;
}

bool is_token_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII except space and the RFC 2045 tspecials listed in the string.
    return byte > 0x20 && byte < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

bool is_rfc2231_plain(char c) {
    // Characters written as they are in an RFC 2231 value; every other byte becomes a %XX escape.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

// A small cursor over a media type text, one function per grammar rule of RFC 2045.
class MediaTypeParser {
public:
    explicit MediaTypeParser(std::string_view text) : text_(text) {}

    // Example: `text/plain ; charset="utf-8"` gives "text/plain; charset=utf-8". No blank is
    // allowed around the slash, and a trailing ';' with nothing after it is accepted and dropped.
    std::optional<std::string> content_type() {
        skip_white_space();
        auto type = token();
        if (!type || !consume('/')) return std::nullopt;
        auto subtype = token();
        if (!subtype) return std::nullopt;
        std::string out = *type + "/" + *subtype;
        skip_white_space();
        while (consume(';')) {
            skip_white_space();
            if (at_end()) break;
            auto param = parameter();
            if (!param) return std::nullopt;
            out += "; " + *param;
            skip_white_space();
        }
        if (!at_end()) return std::nullopt;
        return out;
    }

private:
    std::optional<std::string> parameter() {
        auto attribute = token();
        skip_white_space();
        if (!attribute || !consume('=')) return std::nullopt;
        skip_white_space();
        auto value = at('"') ? quoted_string() : token();
        if (!value) return std::nullopt;
        // A value that is a valid token is written bare even if it came quoted; any other value is
        // quoted again, with its quotes and backslashes escaped.
        return *attribute + "=" + (is_token(*value) ? *value : proto::quoted_string(*value));
    }

    std::optional<std::string> token() {
        const std::size_t start = pos_;
        while (!at_end() && is_token_char(text_[pos_])) ++pos_;
        if (pos_ == start) return std::nullopt;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::optional<std::string> quoted_string() {
        consume('"');
        std::string value;
        while (!at_end() && !at('"')) {
            // The backslash is dropped and the next byte is taken literally, so an escaped quote
            // ends up in the value. A backslash at the very end of the text fails.
            if (consume('\\') && at_end()) return std::nullopt;
            const char c = text_[pos_++];
            if (!is_printable_ascii(static_cast<unsigned char>(c)) && c != '\t') return std::nullopt;
            value += c;
        }
        if (!consume('"')) return std::nullopt;
        return value;
    }

    void skip_white_space() {
        while (at(' ') || at('\t')) ++pos_;
    }
    bool at(char c) const { return !at_end() && text_[pos_] == c; }
    bool at_end() const { return pos_ >= text_.size(); }
    bool consume(char c) {
        if (!at(c)) return false;
        ++pos_;
        return true;
    }

    std::string_view text_;
    // Index of the next unread byte; it is never rewound, because any failure ends the whole
    // parse.
    std::size_t pos_ = 0;
};

// Splits a percent-encoded value into sections of at most `limit` characters, never inside an
// escape.
std::vector<std::string> split_percent_encoded(std::string_view encoded, std::size_t limit) {
    std::vector<std::string> sections;
    while (!encoded.empty()) {
        std::size_t length = std::min(limit, encoded.size());
        // Only a section that is not the last is shortened. An escape is three bytes, so a '%' in
        // either of the last two kept positions would be cut; backing off moves the whole escape
        // into the next section. Example: with limit 60 and '%' at index 58, this section keeps 58
        // bytes.
        if (length < encoded.size()) {
            if (encoded[length - 1] == '%') {
                length -= 1;
            } else if (encoded[length - 2] == '%') {
                length -= 2;
            }
        }
        sections.emplace_back(encoded.substr(0, length));
        encoded.remove_prefix(length);
    }
    return sections;
}

}  // namespace

std::string_view to_string(TransferEncoding encoding) {
    switch (encoding) {
        case TransferEncoding::seven_bit: return "7bit";
        case TransferEncoding::quoted_printable: return "quoted-printable";
        case TransferEncoding::base64: return "base64";
    }
    // Reached only for a value outside the three enumerators.
    return "base64";
}

TransferEncoding choose_transfer_encoding(std::string_view content, ContentKind kind) {
    if (fits_seven_bit(content, kind)) return TransferEncoding::seven_bit;
    // Text with high bytes still goes on to the unprintable-ratio test, so mostly-ASCII text stays
    // readable as quoted-printable.
    if (kind == ContentKind::attachment && has_byte_above_127(content)) return TransferEncoding::base64;
    return mostly_unprintable(content) ? TransferEncoding::base64 : TransferEncoding::quoted_printable;
}

std::string to_crlf_line_ends(std::string_view text) {
    std::string out;
    // The extra room is only an estimate for added carriage returns; the string grows further if
    // needed.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed at index 0 has no byte before it, so it always gets a CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string quoted_printable_encode(std::string_view bytes) {
    std::string out;
    std::size_t line_length = 0;
    const auto append = [&](std::string_view piece) {
        // The limit leaves one column for the "=" of a soft break, so no encoded line exceeds 76
        // characters. Whole pieces are appended, so a "=XX" escape is never split across lines.
        if (line_length + piece.size() > max_encoded_line - 1) {
            out += "=\r\n";
            line_length = 0;
        }
        out += piece;
        line_length += piece.size();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            line_length = 0;
            ++i;
            continue;
        }
        // A blank just before CR LF or at the end of the input is escaped as =20 or =09, since
        // trailing white space may be stripped in transport. Example: "a \r\nb" encodes as
        // "a=20\r\nb".
        const bool line_ends_next = i + 1 == bytes.size() || bytes.substr(i + 1, 2) == "\r\n";
        // Any other byte is literal only if it is printable ASCII other than '='. Controls,
        // including a lone CR or LF, as well as '=' and bytes above 127, become escapes.
        const bool literal = (c == ' ' || c == '\t') ? !line_ends_next : (c > 0x20 && c < 0x7F && c != '=');
        if (literal) {
            append(std::string_view(&bytes[i], 1));
        } else {
            std::string escape;
            append_hex_escape(escape, '=', c);
            append(escape);
        }
    }
    return out;
}

std::string encode_content(std::string_view content, ContentKind kind, TransferEncoding encoding) {
    // Line ends are fixed before encoding. Quoted-printable therefore sees CR LF pairs as hard
    // breaks, and base64 carries CR LF inside the encoded data.
    const std::string bytes = kind == ContentKind::text ? to_crlf_line_ends(content) : std::string(content);
    switch (encoding) {
        case TransferEncoding::seven_bit: return bytes;
        case TransferEncoding::quoted_printable: return quoted_printable_encode(bytes);
        case TransferEncoding::base64: return core::base64_encode_lines(bytes, max_encoded_line);
    }
    return bytes;
}

std::optional<std::string> parse_media_type(std::string_view text) {
    return MediaTypeParser(text).content_type();
}

std::string filename_parameter(std::string_view filename) {
    const std::string name = core::to_valid_utf8(filename);
    // The test runs on the repaired UTF-8, so the RFC 2231 branch always percent-encodes valid
    // UTF-8.
    if (std::ranges::all_of(name, [](char c) { return is_printable_ascii(static_cast<unsigned char>(c)); })) {
        return "filename=" + quoted_string(name);
    }
    std::string encoded = "utf-8''";
    for (const char c : name) {
        if (is_rfc2231_plain(c)) {
            encoded += c;
        } else {
            append_hex_escape(encoded, '%', static_cast<unsigned char>(c));
        }
    }
    // Example: "é" becomes %C3%A9. A name of 20 such characters gives 7 + 120 bytes, split into
    // sections filename*0*, filename*1* and filename*2* of 58, 60 and 9 bytes.
    constexpr std::size_t section_limit = 60;
    if (encoded.size() <= section_limit) return "filename*=" + encoded;
    std::string out;
    const auto sections = split_percent_encoded(encoded, section_limit);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += "; ";
        out += "filename*" + std::to_string(i) + "*=" + sections[i];
    }
    return out;
}

}  // namespace ombrelin::proto
