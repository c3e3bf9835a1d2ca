// Opening a message: its stored body made into a self-contained page (remote content blocked
// unless allowed, inline images embedded as data URLs) with its attachment list; and the standing
// permission for remote content of a sender or a domain.

#include "command_support.hpp"
#include "registration.hpp"

#include "app/mail_commands.hpp"

#include <mail_core/base64.hpp>
#include <mail_core/message.hpp>
#include <mail_core/unicode.hpp>
#include <mail_render/document.hpp>
#include <mail_render/sanitize.hpp>
#include <mail_store/access.hpp>
#include <mail_store/attachments.hpp>
#include <mail_store/message_list.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/engine.hpp>

#include <algorithm>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// Larger images stay out of the page: each would grow it by 4/3 of its size.
constexpr std::int64_t inline_image_limit = 5'000'000;

struct StoredMessage {
    std::optional<store::StoredBody> body;
    std::vector<store::StoredAttachment> attachments;
    std::optional<store::MessageSummary> summary;
};

store::Access<StoredMessage> read_stored_message(const store::SharedStore& shared, std::int64_t id) {
    return store::with_cache(shared, [&](store::Connection& c) -> std::expected<StoredMessage, store::StoreError> {
        StoredMessage message;
        auto body = store::load_body(c, id);
        if (!body) return std::unexpected(std::move(body.error()));
        auto attachments = store::list_attachments(c, id);
        if (!attachments) return std::unexpected(std::move(attachments.error()));
        auto summary = store::message_summary_by_id(c, id);
        if (!summary) return std::unexpected(std::move(summary.error()));
        return StoredMessage{std::move(*body), std::move(*attachments), std::move(*summary)};
    });
}

// Only a sender on the allow list (or of an allowed domain) counts; no sender, no lookup.
store::Access<bool> sender_allowed(const store::SharedStore& shared, const std::optional<store::MessageSummary>& summary) {
    if (!summary || !summary->from) return false;
    return store::with_cache(shared,
                             [&](store::Connection& c) { return store::remote_content_allowed(c, summary->from->email); });
}

bool embeddable(const store::StoredAttachment& row) {
    return row.content_id && row.mime_type.starts_with("image/") && row.size < inline_image_limit;
}

// Content id to data URL for the images the HTML may refer to by "cid:"; a later part with the
// same id wins.
std::map<std::string, std::string, std::less<>> inline_images(std::string_view raw,
                                                              const std::vector<store::StoredAttachment>& rows) {
    std::map<std::string, std::string, std::less<>> images;
    for (const store::StoredAttachment& row : rows) {
        if (!embeddable(row)) continue;
        const auto bytes = core::attachment_bytes(raw, row.index);
        if (!bytes) continue;
        images[*row.content_id] = "data:" + row.mime_type + ";base64," + core::base64_encode(*bytes);
    }
    return images;
}

asio::awaitable<Answer<OpenedMessage>> open_message(std::shared_ptr<AppState> state, std::int64_t id,
                                                    bool allow_remote_once) {
    const auto engine = state->engine;
    if (auto fetched = co_await sync::fetch_body(engine, id); !fetched) co_return failure(fetched.error());
    auto stored = read_stored_message(engine->store(), id);
    if (!stored) co_return failure(stored.error());
    const auto allowed = sender_allowed(engine->store(), stored->summary);
    if (!allowed) co_return failure(allowed.error());

    OpenedMessage opened;
    opened.remote_allowed = *allowed;
    const bool show_remote = allow_remote_once || *allowed;
    const std::optional<store::StoredBody>& body = stored->body;
    if (!body || !body->text_html) {
        // A plain-text message never admits remote sources.
        opened.document = render::wrap_document(render::plain_text_to_html(body ? body->text_plain.value_or("") : ""),
                                                false);
    } else {
        render::SanitizeOptions options;
        options.show_remote = show_remote;
        const auto& rows = stored->attachments;
        if (std::any_of(rows.begin(), rows.end(), [](const store::StoredAttachment& r) { return r.content_id.has_value(); })) {
            auto raw = co_await sync::load_raw_message(engine, id);
            if (!raw) co_return failure(raw.error());
            options.inline_images =
                inline_images(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()), rows);
        }
        const render::SanitizedHtml clean = render::sanitize_html(*body->text_html, options);
        opened.document = render::wrap_document(clean.html, show_remote);
        opened.blocked_remote = clean.blocked_remote;
    }
    opened.attachments = build_attachment_infos(stored->attachments);
    co_return opened;
}

// An address has at most 64 characters before its "@" and 255 after it; a longer value can match
// no sender and would only grow the store.
constexpr std::size_t max_allow_value_chars = 320;

Answer<void> allow_remote(AppState& state, std::string scope, std::string value) {
    if (core::char_count(value) > max_allow_value_chars) {
        return failure(core::CoreError::invalid_input("Die Adresse oder Domain ist zu lang (h\u00F6chstens " +
                                                      std::to_string(max_allow_value_chars) + " Zeichen)."));
    }
    const auto kind = scope == "domain" ? store::AllowScope::domain : store::AllowScope::sender;
    auto stored = store::with_cache_allow_remote_content(state.engine->store(), kind, value);
    if (!stored) return failure(stored.error());
    return {};
}

}  // namespace

std::vector<AttachmentInfo> build_attachment_infos(std::span<const store::StoredAttachment> rows) {
    std::vector<AttachmentInfo> infos;
    for (const store::StoredAttachment& row : rows) {
        if (row.content_id && row.is_inline) continue;
        // Rows stored before names lost their direction controls are shown without them too.
        std::string filename = row.filename ? core::without_bidi_controls(*row.filename) : "Anhang";
        infos.push_back(AttachmentInfo{row.index, std::move(filename), row.mime_type,
                                       static_cast<std::uint64_t>(std::max<std::int64_t>(row.size, 0))});
    }
    return infos;
}

void register_opening_commands(CommandHandlers& handlers) {
    handlers.set<command::OpenMessage>(open_message);
    handlers.set<command::AllowRemote>(allow_remote);
}

}  // namespace ombrelin::app
