#pragma once
// Reduces untrusted message HTML to a fixed set of HTML elements and attributes. Remote
// references are removed unless allowed (and counted), "cid:" images become data URLs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::render {

struct SanitizeOptions {
    // Content id (without angle brackets) to a complete "data:{mime};base64,..." URL.
    std::map<std::string, std::string, std::less<>> inline_images;
    bool show_remote = false;
};

struct SanitizedHtml {
    std::string html;
    std::uint64_t blocked_remote = 0;
};

// Never fails: any input gives a fragment of valid UTF-8 that sanitising again leaves unchanged.
SanitizedHtml sanitize_html(std::string_view html, const SanitizeOptions& options);

// Starts with "http:", "https:" or "//" once leading white space and controls are stripped,
// tabs and line breaks removed and ASCII letters lowered (the way browsers read a URL).
bool is_remote_url(std::string_view value);

// The last check every remaining attribute passes. Removal is none; `blocked_remote` grows by
// one for each remote reference removed because remote content is not shown, and for each one
// in a kept style sheet or style attribute that the page will not load for the same reason.
class AttributeFilter {
public:
    explicit AttributeFilter(const SanitizeOptions& options) : options_(options) {}

    std::optional<std::string> filter_attribute(std::string_view element, std::string_view attribute,
                                                std::string_view value);
    std::uint64_t blocked_remote() const { return blocked_remote_; }
    // A style sheet is kept as it is (the page's policy keeps its remote references from loading
    // unless remote content is shown), but what it would load counts as blocked.
    void count_style_sheet(std::string_view css);

private:
    std::optional<std::string> filter_image_source(std::string_view value);
    std::optional<std::string> filter_remote_only(std::string_view value);

    const SanitizeOptions& options_;
    std::uint64_t blocked_remote_ = 0;
};

}  // namespace ombrelin::render
