// Any bytes as a plain-text body: the HTML made of it is valid UTF-8, opens and closes its
// quotation blocks in pairs, and its page wraps it unchanged.
#include "mail_core/unicode.hpp"
#include "mail_render/document.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrelin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string html = render::plain_text_to_html(text);
    if (!core::is_valid_utf8(html)) std::abort();
    if (occurrences(html, "<blockquote>") != occurrences(html, "</blockquote>")) std::abort();
    if (occurrences(html, "<a ") != occurrences(html, "</a>")) std::abort();
    const std::string page = render::wrap_document(html, (size & 1) != 0);
    if (page.find(html) == std::string::npos) std::abort();
    return 0;
}
