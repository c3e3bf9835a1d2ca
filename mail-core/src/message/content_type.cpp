/*
 * Decides whether a part's raw Content-Type has a type and a subtype, skipping white space and
 * nested comments around each token. When the raw header is missing or well formed, the parser's
 * own content type is returned. Otherwise a text/plain type is built that keeps the raw
 * parameters.
 */
#include "content_type.hpp"

#include <string>
#include <string_view>

namespace ombrelin::core {
namespace {

// Comments nest and may hold quoted pairs; an unclosed one runs to the end, also when it ends in
// a backslash that quotes nothing.
void skip_comment(std::string_view text, std::size_t& pos) {
    // The caller stops on '(', so the first character raises depth to 1; for "(a (b) c)x", pos
    // ends on 'x'.
    int depth = 0;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '\\') {
            // A quoted pair skips its next character, so "\)" closes nothing.
            if (pos < text.size()) ++pos;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return;
        }
    }
}

void skip_white_space_and_comments(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else if (c == '(') {
            skip_comment(text, pos);
        } else {
            return;
        }
    }
}

bool is_token_char(char c) {
    // A token is printable ASCII other than space and the listed separators.
    return c > ' ' && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool skip_token(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_token_char(text[pos])) ++pos;
    return pos > start;
}

// A type, "/" and a subtype, each a token, comments and white space around them.
bool has_type_and_subtype(std::string_view value) {
    std::size_t pos = 0;
    skip_white_space_and_comments(value, pos);
    if (!skip_token(value, pos)) return false;
    skip_white_space_and_comments(value, pos);
    // "text; charset=us-ascii" fails here, because ';' follows the type where '/' is needed.
    if (pos == value.size() || value[pos] != '/') return false;
    ++pos;
    skip_white_space_and_comments(value, pos);
    return skip_token(value, pos);
}

}  // namespace

GObjectPtr<GMimeContentType> readable_content_type(GMimeObject* part) {
    GMimeContentType* parsed = g_mime_object_get_content_type(part);
    const char* raw = raw_header(part, "Content-Type");
    if (!raw || has_type_and_subtype(raw)) {
        // The parser's content type is borrowed from the part, so it gets a reference to balance
        // the unref done by GObjectPtr.
        if (parsed) g_object_ref(parsed);
        return GObjectPtr<GMimeContentType>(parsed);
    }
    const std::string_view value = raw;
    const auto parameters = value.find(';');
    // "text; charset=us-ascii" becomes "text/plain; charset=us-ascii", and a value without ';'
    // becomes plain "text/plain".
    const std::string text_plain =
        "text/plain" + std::string(parameters == std::string_view::npos ? "" : value.substr(parameters));
    return GObjectPtr<GMimeContentType>(g_mime_content_type_parse(nullptr, text_plain.c_str()));
}

}  // namespace ombrelin::core
