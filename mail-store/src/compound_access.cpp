#include "mail_store/compound_access.hpp"

#include "mail_store/address_book.hpp"
#include "mail_store/attachments.hpp"
#include "mail_store/fetched_records.hpp"
#include "mail_store/transaction.hpp"

#include "mail_render/preview.hpp"

#include <algorithm>
#include <chrono>

namespace ombrelin::store {

namespace {

std::string_view flag_name(core::FlagKind kind) { return kind == core::FlagKind::seen ? "\\Seen" : "\\Flagged"; }

std::expected<void, StoreError> record_use(Connection& connection, const core::Address& address, bool sent);

std::expected<void, StoreError> record_recipients(Connection& connection, std::span<const core::Address> addresses) {
    for (const core::Address& address : addresses) {
        if (auto done = record_use(connection, address, true); !done) return done;
    }
    return {};
}

std::expected<void, StoreError> record_use(Connection& connection, const core::Address& address, bool sent) {
    std::optional<std::string_view> name;
    if (address.name) name = *address.name;
    return record_contact_use(connection, address.email, name, sent);
}

// Outside the sent folder the sender was seen; in it, every recipient was written to.
std::expected<void, StoreError> harvest_addresses(Connection& connection, const core::HeaderSummary& summary,
                                                  bool folder_is_sent) {
    if (!folder_is_sent) {
        if (!summary.from) return {};
        return record_use(connection, *summary.from, false);
    }
    for (const auto* list : {&summary.to, &summary.cc}) {
        for (const core::Address& address : *list) {
            if (auto done = record_use(connection, address, true); !done) return done;
        }
    }
    return {};
}

constexpr std::size_t preview_length = 200;

// A header batch is stored in groups, each one transaction under one hold of the store lock: a
// commit per header cost more than the header itself (the full-text index writes its pending
// terms out as a new segment at every commit). A group ends after this much work or this many
// headers, so that with its full-text rows and its commit (about half as much again) it keeps other
// callers waiting under 20 ms, also when a loaded machine stretches it.
constexpr auto header_group_work = std::chrono::milliseconds(5);
constexpr std::size_t header_group_size = 200;

// One group of a header batch, in one transaction: every header's rows under a savepoint followed
// by its address-book harvest, then the new messages' full-text rows (last, so that the index
// keeps its pending terms in memory until the commit instead of writing them out at each
// savepoint). It ends as a run of one transaction per header would: a failure keeps the headers
// before the failing one, committed, and ends the batch.
class HeaderGroup {
public:
    HeaderGroup(Connection& c, std::span<const core::FetchedHeader> headers, const Account& account,
                std::int64_t folder_id, bool folder_is_sent)
        : c_(c), headers_(headers), account_(account), folder_id_(folder_id), folder_is_sent_(folder_is_sent) {}

    // Stores headers from `next` on until the group is full, or all before `end` when `whole`;
    // advances `next` past the stored ones.
    std::expected<void, StoreError> store(std::size_t& next, std::size_t end, bool whole) {
        auto transaction = Transaction::begin(c_);
        if (!transaction) return std::unexpected(std::move(transaction.error()));
        const std::size_t first = next;
        const auto deadline = std::chrono::steady_clock::now() + header_group_work;
        std::vector<std::pair<std::int64_t, HeaderRecord>> new_messages;
        std::vector<std::size_t> positions;  // of the new messages in the batch
        std::expected<void, StoreError> stored;
        while (next < end && (whole || (next - first < header_group_size && std::chrono::steady_clock::now() < deadline))) {
            const core::FetchedHeader& header = headers_[next];
            HeaderRecord record = clone_header_summary(account_.id, folder_id_, header, c_.now());
            auto rows = in_savepoint(c_, [&] { return upsert_header_rows(c_, record); });
            if (!rows) {
                stored = std::unexpected(std::move(rows.error()));
                break;
            }
            if (rows->is_new) {
                new_messages.emplace_back(rows->id, std::move(record));
                positions.push_back(next);
            }
            ++next;
            if (stored = harvest_addresses(c_, header.summary, folder_is_sent_); !stored) break;
        }
        // After some failures the engine has already rolled the whole group back.
        if (!stored && !c_.in_transaction()) return stored;
        for (std::size_t i = 0; i < new_messages.size(); ++i) {
            if (auto done = insert_header_full_text(c_, new_messages[i].first, new_messages[i].second); !done) {
                // The failing header and everything after it must not stay: the group again
                // without them, then this failure.
                (void)c_.exec("ROLLBACK");
                next = first;
                if (auto again = store(next, positions[i], true); !again) return again;
                return done;
            }
        }
        if (auto committed = transaction->commit(); !committed && stored) return committed;
        return stored;
    }

private:
    Connection& c_;
    std::span<const core::FetchedHeader> headers_;
    const Account& account_;
    std::int64_t folder_id_;
    bool folder_is_sent_;
};

// What a parsed body leaves to store, worked out before the lock is taken.
struct BodyParts {
    std::string text;
    std::optional<std::string> html;
    std::string preview;
    bool has_attachments = false;
    std::vector<StoredAttachment> attachments;
};

BodyParts body_parts(std::int64_t message_id, core::ParsedMessage parsed) {
    BodyParts parts;
    if (parsed.text) {
        parts.text = std::move(*parsed.text);
    } else if (parsed.html) {
        parts.text = render::html_to_snippet(*parsed.html);
    }
    parts.html = std::move(parsed.html);
    parts.preview = render::text_snippet(parts.text, preview_length);
    parts.has_attachments = std::any_of(parsed.attachments.begin(), parsed.attachments.end(),
                                        [](const core::ParsedAttachment& a) { return !a.is_inline; });
    parts.attachments = attachment_rows(message_id, parsed.attachments);
    return parts;
}

// Why a fetched body does not go on the row: gone, no longer at the folder and UID the body
// came from, or no bytes for a message with a size. None when it may be stored.
std::optional<FetchedBody> refusal(const std::optional<MessageSizeAt>& row, const std::optional<FetchedFrom>& from,
                                   bool no_bytes) {
    if (!row) return FetchedBody::message_gone;
    if (from && (row->folder_id != from->folder_id || row->uid != from->uid)) return FetchedBody::message_gone;
    if (no_bytes && row->size != 0) return FetchedBody::empty;
    return std::nullopt;
}

std::expected<void, StoreError> write_body(Connection& c, std::int64_t message_id, BodyParts parts,
                                           std::span<const std::uint8_t> raw) {
    StoredBody body;
    body.text_plain = std::move(parts.text);
    body.text_html = std::move(parts.html);
    if (auto done = store_body(c, message_id, body); !done) return done;
    if (auto done = set_raw_source(c, message_id, raw); !done) return done;
    if (auto done = set_snippet(c, message_id, parts.preview, parts.has_attachments); !done) return done;
    return replace_attachments(c, message_id, parts.attachments);
}

}  // namespace

Access<void> with_cache_store_headers(const SharedStore& store, std::span<const core::FetchedHeader> headers,
                                      const Account& account, std::int64_t folder_id, bool folder_is_sent,
                                      bool folder_accepts_keywords) {
    // Each group is committed before the lock is released, so a reader between two holds sees a
    // prefix of the batch, as after a failure, and every header is committed before this returns
    // (and before the caller records the folder's new sync state).
    std::size_t next = 0;
    while (next < headers.size()) {
        auto stored = with_cache(store, [&](Connection& c) {
            const CheckpointsHeldBack held_back(c);
            return HeaderGroup(c, headers, account, folder_id, folder_is_sent).store(next, headers.size(), false);
        });
        if (!stored) return stored;
        run_due_checkpoint(store);
        merge_full_text_segments(store);
    }
    return with_cache(store, [&](Connection& c) -> std::expected<void, StoreError> {
        if (!folder_accepts_keywords) return {};
        const std::vector<UidKeywords> pairs = keyword_pairs(headers);
        auto applied = apply_server_keywords(c, folder_id, pairs);
        if (!applied) return std::unexpected(std::move(applied.error()));
        return {};
    });
}

Access<FetchedBody> store_fetched_body(const SharedStore& store, std::int64_t message_id,
                                       std::span<const std::uint8_t> raw, std::optional<FetchedFrom> from) {
    const std::string_view raw_text(reinterpret_cast<const char*>(raw.data()), raw.size());
    BodyParts parts = body_parts(message_id, core::parse_full_message(raw_text));
    // The body prefetch stores one body after another: the checkpoint their journal calls for
    // runs after the hold, not inside it.
    auto stored = with_cache(store, [&](Connection& c) -> std::expected<FetchedBody, StoreError> {
        // A message deleted or moved while its body was on the way has no row to take it; the
        // check and the writes share the hold, so nothing of it is left half written.
        auto row = load_message_size(c, message_id);
        if (!row) return std::unexpected(std::move(row.error()));
        if (const auto refused = refusal(*row, from, raw.empty())) return *refused;
        const CheckpointsHeldBack held_back(c);
        auto written = write_body(c, message_id, std::move(parts), raw);
        if (!written) return std::unexpected(std::move(written.error()));
        return FetchedBody::stored;
    });
    run_due_checkpoint(store);
    merge_full_text_segments(store);
    return stored;
}

Access<Account> find_account(const SharedStore& store, const core::AccountId& id) {
    auto accounts = with_cache_list_accounts(store);
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    const auto found = std::find_if(accounts->begin(), accounts->end(), [&](const Account& a) { return a.id == id; });
    if (found == accounts->end()) return std::unexpected(core::CoreError::not_found("account " + core::to_string(id)));
    return std::move(*found);
}

Access<FolderPath> with_cache_folder_by_role(const SharedStore& store, const core::AccountId& account,
                                             core::FolderRole role) {
    auto folders = with_cache_list_folders_2(store, account);
    if (!folders) return std::unexpected(std::move(folders.error()));
    const auto first_of = [&](core::FolderRole wanted) {
        return std::find_if(folders->begin(), folders->end(), [&](const Folder& f) { return f.role == wanted; });
    };
    auto found = first_of(role);
    if (found == folders->end() && role == core::FolderRole::archive) found = first_of(core::FolderRole::all);
    if (found == folders->end()) {
        return std::unexpected(core::CoreError::not_found("Kein Ordner f\u00FCr \u201E" + std::string(core::to_string(role)) +
                                                          "\u201C in diesem Konto"));
    }
    return FolderPath{.id = found->id, .path = found->path};
}

namespace {

// Accounts with their folders and the three counts.
std::expected<SidebarData, StoreError> read_sidebar(Connection& c) {
    auto accounts = list_accounts(c);
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    SidebarData sidebar;
    for (Account& account : *accounts) {
        auto folders = list_folders(c, account.id);
        if (!folders) return std::unexpected(std::move(folders.error()));
        std::uint32_t inbox_unread = 0;
        for (const Folder& folder : *folders) {
            if (folder.role == core::FolderRole::inbox) inbox_unread += folder.unread;
        }
        sidebar.accounts.push_back(
            {.account = std::move(account), .folders = std::move(*folders), .inbox_unread = inbox_unread});
    }
    auto unified = scope_count(c, core::Scope::unified());
    if (!unified) return std::unexpected(std::move(unified.error()));
    auto flagged = scope_count(c, core::Scope::flagged());
    if (!flagged) return std::unexpected(std::move(flagged.error()));
    auto pending = outbox_count(c);
    if (!pending) return std::unexpected(std::move(pending.error()));
    sidebar.unified_unread = *unified;
    sidebar.flagged = *flagged;
    sidebar.pending = *pending;
    return sidebar;
}

}  // namespace

Access<SidebarData> with_cache_sidebar(const SharedStore& store) { return with_cache(store, read_sidebar); }

Access<SidebarData> with_reader_sidebar(const SharedStore& store) { return with_reader(store, read_sidebar); }

Access<std::int64_t> with_cache_queue_flag(const SharedStore& store, std::int64_t message_id,
                                           const core::AccountId& account, std::string_view folder_path,
                                           std::uint32_t uid, core::FlagKind kind, bool on) {
    return with_cache(store, [&](Connection& c) -> std::expected<std::int64_t, StoreError> {
        auto flags = load_message_flags(c, message_id);
        if (!flags) return std::unexpected(std::move(flags.error()));
        (kind == core::FlagKind::seen ? flags->seen : flags->flagged) = on;
        if (auto done = set_message_flags(c, message_id, *flags); !done) return std::unexpected(std::move(done.error()));
        return enqueue_action(c, account, "flag", flag_action_payload(flag_name(kind), folder_path, on, uid));
    });
}

Access<void> with_cache_queue_move(const SharedStore& store, const core::AccountId& account,
                                   std::string_view source_path, std::uint32_t uid, std::string_view target_path,
                                   std::int64_t message_id) {
    return with_cache(store, [&](Connection& c) -> std::expected<void, StoreError> {
        auto queued = enqueue_action(c, account, "move", move_action_payload(source_path, target_path, uid));
        if (!queued) return std::unexpected(std::move(queued.error()));
        return delete_message(c, message_id);
    });
}

Access<void> with_cache_queue_seen_all(const SharedStore& store, const core::AccountId& account,
                                       std::span<const Folder> folders) {
    return with_cache(store, [&](Connection& c) -> std::expected<void, StoreError> {
        if (auto done = mark_account_read(c, account); !done) return done;
        for (const Folder& folder : folders) {
            if (folder.role == core::FolderRole::flagged) continue;
            auto queued = enqueue_action(c, account, "seen_all", seen_all_action_payload(folder.path));
            if (!queued) return std::unexpected(std::move(queued.error()));
        }
        return {};
    });
}

Access<void> with_cache_queue_keyword(const SharedStore& store, std::int64_t message_id, std::int64_t tag_id, bool on,
                                      bool folder_accepts_keywords, const core::AccountId& account,
                                      std::string_view folder_path, std::uint32_t uid, std::string_view keyword) {
    return with_cache(store, [&](Connection& c) -> std::expected<void, StoreError> {
        if (auto done = set_message_tag(c, message_id, tag_id, on); !done) return done;
        if (!folder_accepts_keywords) return {};
        auto queued = enqueue_action(c, account, "keyword", keyword_action_payload(folder_path, keyword, on, uid));
        if (!queued) return std::unexpected(std::move(queued.error()));
        return {};
    });
}

Access<void> with_cache_record_action_failure(const SharedStore& store, std::int64_t action_id,
                                              std::string_view error_text) {
    return with_cache(store, [&](Connection& c) { return record_action_failure(c, action_id, error_text); });
}

Access<void> with_cache_record_outbox_failure(const SharedStore& store, std::int64_t entry_id,
                                              std::string_view error_text) {
    return with_cache(store, [&](Connection& c) { return record_outbox_failure(c, entry_id, error_text); });
}

Access<std::int64_t> with_cache_enqueue_outbox(const SharedStore& store, const core::AccountId& account,
                                               std::span<const core::Address> to, std::span<const core::Address> cc,
                                               std::span<const core::Address> bcc, std::string_view from,
                                               std::span<const std::string> envelope_to,
                                               std::span<const std::uint8_t> message) {
    return with_cache(store, [&](Connection& c) -> std::expected<std::int64_t, StoreError> {
        for (const auto list : {to, cc, bcc}) {
            if (auto done = record_recipients(c, list); !done) return std::unexpected(std::move(done.error()));
        }
        return enqueue_outbox(c, account, from, envelope_to, message);
    });
}

Access<AddressSuggestions> with_cache_address_suggestions(const SharedStore& store, std::string_view text) {
    constexpr std::uint32_t suggestion_limit = 8;
    return with_cache(store, [&](Connection& c) -> std::expected<AddressSuggestions, StoreError> {
        auto harvested = suggest_addresses(c, text, suggestion_limit);
        if (!harvested) return std::unexpected(std::move(harvested.error()));
        auto contacts = pim_address_suggestions(c, text, suggestion_limit);
        if (!contacts) return std::unexpected(std::move(contacts.error()));
        return AddressSuggestions{.address_book = std::move(*harvested), .contacts = std::move(*contacts)};
    });
}

Access<CalendarWithAccount> find_calendar(const SharedStore& store, std::int64_t calendar_id) {
    auto calendar = with_cache(store, [&](Connection& c) { return calendar_by_id(c, calendar_id); });
    if (!calendar) return std::unexpected(std::move(calendar.error()));
    auto account = find_account(store, calendar->account_id);
    if (!account) return std::unexpected(std::move(account.error()));
    return CalendarWithAccount{.calendar = std::move(*calendar), .account = std::move(*account)};
}

Access<std::int64_t> with_cache_save_event(const SharedStore& store, core::RemoteEvent event, std::int64_t calendar_id,
                                           const core::AccountId& account) {
    return with_cache(store, [&](Connection& c) {
        return save_event(c, calendar_id, core::into_event(std::move(event), calendar_id, account));
    });
}

}  // namespace ombrelin::store
