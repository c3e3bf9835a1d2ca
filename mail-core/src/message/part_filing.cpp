#include "part_filing.hpp"

#include "content_type.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace ombrelin::core {
namespace {

enum class BodyKind { plain, html, none };

bool equals_ignoring_case(const char* a, const char* b) { return a && b && g_ascii_strcasecmp(a, b) == 0; }

BodyKind body_kind(GMimeObject* part) {
    if (!GMIME_IS_PART(part)) return BodyKind::none;
    const auto type = readable_content_type(part);
    if (!type || !equals_ignoring_case(g_mime_content_type_get_media_type(type.get()), "text")) return BodyKind::none;
    const char* subtype = g_mime_content_type_get_media_subtype(type.get());
    if (equals_ignoring_case(subtype, "plain")) return BodyKind::plain;
    if (equals_ignoring_case(subtype, "html")) return BodyKind::html;
    return BodyKind::none;
}

bool is_marked_attachment(GMimeObject* part) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    return disposition && equals_ignoring_case(g_mime_content_disposition_get_disposition(disposition), "attachment");
}

bool has_file_name(GMimeObject* part) {
    return g_mime_object_get_content_disposition_parameter(part, "filename") ||
           g_mime_object_get_content_type_parameter(part, "name");
}

std::string_view multipart_subtype(GMimeObject* multipart) {
    GMimeContentType* type = g_mime_object_get_content_type(multipart);
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    return subtype ? subtype : "mixed";
}

// A multipart without parts whose text still holds its own delimiter lines: the parser left it
// unsplit (it was nested too deep for it).
bool is_unsplit_multipart(GMimeObject* part) {
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    if (g_mime_multipart_get_count(multipart) != 0) return false;
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    const char* boundary = g_mime_object_get_content_type_parameter(part, "boundary");
    if (!prologue || !boundary || !*boundary) return false;
    const std::string delimiter = std::string("--") + boundary;
    const std::string_view text = prologue;
    for (auto at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') return true;
    }
    return false;
}

GObjectPtr<GMimeObject> reparse(GMimeObject* part) {
    char* text = g_mime_object_to_string(part, nullptr);
    if (!text) return nullptr;
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text, std::strlen(text)));
    g_free(text);
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeObject> reparsed(g_mime_parser_construct_part(parser.get(), nullptr));
    if (!reparsed || !GMIME_IS_MULTIPART(reparsed.get()) || g_mime_multipart_get_count(GMIME_MULTIPART(reparsed.get())) == 0) {
        return nullptr;
    }
    return reparsed;
}

// What the parser kept of a multipart in which it found no part: the text before and after
// where the parts would stand (before, for a body without a single delimiter line).
std::string unsplit_text(GMimeMultipart* multipart) {
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    const char* epilogue = g_mime_multipart_get_epilogue(multipart);
    std::string text = prologue ? prologue : "";
    if (epilogue && *epilogue) {
        if (!text.empty()) text += '\n';
        text += epilogue;
    }
    return text;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isspace(c); });
}

// A multipart whose delimiter lines are missing or do not match its boundary leaves the parser
// without parts, yet its body is often readable text (bounces of old mailers, rewritten or forged
// mail): that body, as it stands, stands in for it as a plain-text part. None for a body of white
// space only, which shows nothing either way.
GObjectPtr<GMimeObject> text_stand_in(GMimeObject* part) {
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    if (g_mime_multipart_get_count(multipart) != 0) return nullptr;
    const std::string text = unsplit_text(multipart);
    if (is_blank(text)) return nullptr;
    return plain_text_part(text);
}

struct Level {
    GMimeMultipart* multipart;  // none for the message's single top-level part
    GMimeObject* single;
    int next;
    bool alternative;     // this multipart is multipart/alternative
    bool related;         // this multipart is multipart/related
    bool in_alternative;  // inside some multipart/alternative
    bool text_open;       // bodies found here still go to the text list
    bool html_open;
    std::size_t text_at_start;
    std::size_t html_at_start;
};

class Filer {
public:
    PartFiling file(GMimeMessage* message) {
        GMimeObject* top = g_mime_message_get_mime_part(message);
        if (!top) return {};
        levels_.push_back({nullptr, top, 0, false, false, false, true, true, 0, 0});
        while (!levels_.empty()) step();
        return std::move(filing_);
    }

private:
    int part_count(const Level& level) const {
        return level.multipart ? g_mime_multipart_get_count(level.multipart) : 1;
    }

    void step() {
        Level& level = levels_.back();
        if (level.next == part_count(level)) {
            finish(level);
            levels_.pop_back();
            return;
        }
        const int position = level.next++;
        GMimeObject* part = level.multipart ? g_mime_multipart_get_part(level.multipart, position) : level.single;
        if (GMIME_IS_MULTIPART(part) && reparses_ < max_multipart_reparses && is_unsplit_multipart(part)) {
            ++reparses_;
            if (auto reparsed = reparse(part)) {
                part = reparsed.get();
                filing_.made.push_back(std::move(reparsed));
            }
        }
        if (GMIME_IS_MULTIPART(part)) {
            if (auto text = text_stand_in(part)) {
                part = text.get();
                filing_.made.push_back(std::move(text));
            }
        }
        if (GMIME_IS_MULTIPART(part)) {
            // Deeper than the limit, a multipart no longer counts as alternative or related: its
            // parts are filed as those of a plain mixture, so what can be read is still shown.
            const bool deep = levels_.size() > max_multipart_depth;
            const std::string_view subtype = multipart_subtype(part);
            const bool alternative = !deep && g_ascii_strcasecmp(std::string(subtype).c_str(), "alternative") == 0;
            const bool related = !deep && g_ascii_strcasecmp(std::string(subtype).c_str(), "related") == 0;
            const Level child{GMIME_MULTIPART(part), nullptr, 0, alternative, related,
                              level.in_alternative || alternative, level.text_open, level.html_open,
                              filing_.text_bodies.size(), filing_.html_bodies.size()};
            levels_.push_back(child);
            return;
        }
        const BodyKind kind = body_kind(part);
        const bool shown = kind != BodyKind::none && !is_marked_attachment(part) &&
                           (position == 0 || (!level.related && !has_file_name(part)));
        if (!shown) {
            filing_.attachments.push_back(part);
            return;
        }
        if (level.alternative) {
            (kind == BodyKind::plain ? filing_.text_bodies : filing_.html_bodies).push_back(part);
            return;
        }
        if (level.in_alternative) {
            if (kind == BodyKind::plain) level.html_open = false;
            if (kind == BodyKind::html) level.text_open = false;
        }
        if (level.text_open) filing_.text_bodies.push_back(part);
        if (level.html_open) filing_.html_bodies.push_back(part);
    }

    // An alternative with bodies of one kind only offers them as the other kind as well.
    void finish(const Level& level) {
        if (!level.alternative || !level.text_open || !level.html_open) return;
        auto& text = filing_.text_bodies;
        auto& html = filing_.html_bodies;
        const bool text_added = text.size() != level.text_at_start;
        const bool html_added = html.size() != level.html_at_start;
        if (!text_added && html_added) {
            text.insert(text.end(), html.begin() + static_cast<std::ptrdiff_t>(level.html_at_start), html.end());
        } else if (text_added && !html_added) {
            html.insert(html.end(), text.begin() + static_cast<std::ptrdiff_t>(level.text_at_start), text.end());
        }
    }

    std::vector<Level> levels_;
    PartFiling filing_;
    int reparses_ = 0;
};

}  // namespace

PartFiling file_parts(GMimeMessage* message) { return Filer().file(message); }

}  // namespace ombrelin::core
