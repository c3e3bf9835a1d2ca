/*
 * Removes reply and forward prefixes from a subject so that a reply can be compared with its
 * original. After trimming leading white space, it removes one known prefix at a time, with ASCII
 * case ignored. A prefix matches either as written ("Re:") or with a bracketed part before the
 * colon ("Re[2]:"), and white space is trimmed again after each one. The result is a view into the
 * input, so it is valid only as long as the subject text.
 */
#include "mail_core/subject.hpp"

#include "mail_core/unicode.hpp"

#include <array>
#include <string>

namespace ombrelin::core {

namespace {

constexpr std::array<std::string_view, 8> reply_prefixes{"re:", "aw:",  "fw:",   "fwd:",
                                                         "wg:", "sv:", "antw:", "tr:"};
// Six bytes cover the longest prefix, "antw:" (five bytes). The bracketed form reads the original
// text, not this lowered head.
constexpr std::size_t head_bytes = 6;

bool is_char_boundary(std::string_view text, std::size_t pos) {
    return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// The first bytes of the text with ASCII letters lowered; long enough for every prefix.
std::string head_of(std::string_view text) {
    // The head is cut only at a character boundary, so the cut never splits a UTF-8 sequence. If
    // byte six is a continuation byte, the whole text is lowered instead.
    const bool cut = text.size() >= head_bytes && is_char_boundary(text, head_bytes);
    return to_lower_ascii(cut ? text.substr(0, head_bytes) : text);
}

// Applies the first prefix rule that matches; false when none does.
bool strip_one_prefix(std::string_view& text) {
    const std::string head = head_of(text);
    for (const std::string_view prefix : reply_prefixes) {
        if (head.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            return true;
        }
        const std::string_view stem = prefix.substr(0, prefix.size() - 1);
        // Example: "AW[3]: Hi" has the stem "aw" followed by '['. "]:" is found at offset 4, so 6
        // bytes are removed, leaving " Hi".
        if (head.starts_with(stem) && text.size() > stem.size() && text[stem.size()] == '[') {
            // The search for "]:" starts after the stem. Any text between '[' and "]:" is removed
            // along with it.
            const auto close = text.find("]:", stem.size());
            if (close != std::string_view::npos) {
                text.remove_prefix(close + 2);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string_view normalize_subject(std::string_view subject) {
    std::string_view text = trim_white_space_start(subject);
    // Repeats for stacked prefixes: "Re: Fwd: RE: Hi" becomes "Hi" after three passes.
    while (strip_one_prefix(text)) {
        text = trim_white_space_start(text);
    }
    return text;
}

}  // namespace ombrelin::core
