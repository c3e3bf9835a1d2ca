// Any bytes through the sanitiser: no crash, valid UTF-8 out, and sanitising the output again
// changes nothing: what is left to count are the references kept in styles, counted alike every
// time. The first byte picks whether remote content is shown.
#include "mail_core/unicode.hpp"
#include "mail_render/sanitize.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ombrelin;
    if (size == 0) return 0;
    render::SanitizeOptions options;
    options.show_remote = (data[0] & 1) != 0;
    options.inline_images.emplace("logo@x", "data:image/png;base64,AAAA");
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto once = render::sanitize_html(html, options);
    if (!core::is_valid_utf8(once.html)) std::abort();
    const auto twice = render::sanitize_html(once.html, options);
    if (twice.html != once.html || twice.blocked_remote > once.blocked_remote) std::abort();
    if (options.show_remote && once.blocked_remote != 0) std::abort();
    if (render::sanitize_html(twice.html, options).blocked_remote != twice.blocked_remote) std::abort();
    return 0;
}
