#pragma once
// Content of single MIME parts: transfer-encoding choice, encoders, media types and file names.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::proto {

enum class TransferEncoding { seven_bit, quoted_printable, base64 };
enum class ContentKind { text, attachment };

std::string_view to_string(TransferEncoding encoding);

// The encoding chosen from the content: 7bit for short-lined ASCII without NUL whose carriage
// returns (and, for attachments, line feeds) only occur as CR LF pairs; base64 for attachment
// data with bytes above 127; otherwise quoted-printable, unless more than a third of the bytes are neither
// printable ASCII nor tab, which gives base64.
TransferEncoding choose_transfer_encoding(std::string_view content, ContentKind kind);

// Every lone line feed becomes CR LF; existing CR LF pairs and lone carriage returns stay.
std::string to_crlf_line_ends(std::string_view text);

// Quoted-printable (RFC 2045) with lines of at most 76 characters. CR LF pairs become hard line
// breaks; a lone CR or LF is encoded, so the decoded bytes equal the input.
std::string quoted_printable_encode(std::string_view bytes);

// The content of a single part written in the given encoding (text gets CR LF line ends first).
// The result has no line end of its own after the last content byte.
std::string encode_content(std::string_view content, ContentKind kind, TransferEncoding encoding);

// The media type "type/subtype" with its parameters written again in canonical form, or none
// when the text is not a media type (RFC 2045 tokens, optional quoted parameter values).
std::optional<std::string> parse_media_type(std::string_view text);

// The filename parameter of Content-Disposition: a quoted string for printable ASCII names,
// otherwise the RFC 2231 form (UTF-8, percent-encoded, split into numbered sections when long).
// Sections are separated by "; ".
std::string filename_parameter(std::string_view filename);

}  // namespace ombrelin::proto
