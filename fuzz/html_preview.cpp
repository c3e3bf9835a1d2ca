// Any bytes through both preview steps: no crash, valid UTF-8 on one line, within the limit.
#include "mail_core/unicode.hpp"
#include "mail_render/preview.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require_preview(const std::string& preview, std::size_t limit) {
    using namespace ombrelin::core;
    // Each preview must be valid UTF-8 on one line, and it may run at most one character over the
    // limit.
    if (!is_valid_utf8(preview) || preview.find('\n') != std::string::npos) std::abort();
    if (char_count(preview) > limit + 1) std::abort();
    // A space at either end is allowed only when the preview ends with the three-byte sequence
    // checked here.
    if (!preview.empty() && (preview.front() == ' ' || preview.back() == ' ') && !preview.ends_with("\xE2\x80\xA6")) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrelin;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string from_html = render::html_to_snippet(input);
    // The HTML step has no limit, so only its UTF-8 and single line are checked before it feeds
    // the second step.
    if (!core::is_valid_utf8(from_html) || from_html.find('\n') != std::string::npos) std::abort();
    require_preview(render::text_snippet(from_html, 200), 200);
    require_preview(render::text_snippet(input, 200), 200);
    // A limit of 3 makes almost every input get cut.
    require_preview(render::text_snippet(input, 3), 3);
    return 0;
}
