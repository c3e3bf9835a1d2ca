#include "mail_sync/outbox.hpp"

#include "mail_sync/folder_sync.hpp"
#include "mail_sync/sessions.hpp"
#include "engine_events.hpp"
#include "pause.hpp"

#include <mail_core/log.hpp>
#include <mail_core/message.hpp>
#include <mail_proto/imap_changes.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_proto/smtp.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;

// Their servers put a copy of every submitted message into Sent themselves.
bool files_own_sent_copy(core::Provider provider) {
    return provider == core::Provider::gmail || provider == core::Provider::microsoft;
}

std::string_view text_of(const store::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

proto::SmtpOptions smtp_options(const SyncEngine& engine) {
    proto::SmtpOptions options;
    options.tls = engine.options().transport.tls;
    options.connect_timeout = smtp_timeout;
    options.reply_timeout = smtp_timeout;
    return options;
}

asio::awaitable<std::expected<void, proto::ProtoError>> submit(core::ServerConfig smtp,
                                                               proto::MailCredentials credentials,
                                                               store::OutboxEntry row, proto::SmtpOptions options) {
    co_return co_await proto::smtp_send(smtp, credentials, row.from, row.to, text_of(row.rfc822), std::move(options));
}

// Files the seen copy in the Sent folder. A row that an earlier run had delivered may have had
// its copy filed just before that run was cut off: the folder is searched for its Message-ID
// first, so that no message gets two copies.
asio::awaitable<std::expected<void, proto::ProtoError>> file_seen_copy(proto::ImapSession& session, std::string folder,
                                                                      store::Bytes message, bool look_first) {
    if (look_first) {
        const std::optional<std::string> message_id = core::parse_summary(text_of(message)).message_id;
        if (message_id) {
            if (auto selected = co_await proto::ensure_selected(session, folder); !selected) {
                co_return std::unexpected(std::move(selected.error()));
            }
            auto found = co_await proto::uid_search_header(session, "Message-ID", "<" + *message_id + ">");
            if (!found) co_return std::unexpected(std::move(found.error()));
            if (!found->empty()) co_return std::expected<void, proto::ProtoError>();
        }
    }
    co_return co_await proto::append_message(session, folder, text_of(message), "(\\Seen)");
}

// Whether a delivered row may go: its copy is filed, or there is nowhere to file it.
enum class Copy { done, retry_later };

// The seen copy in the account's Sent folder. No Sent folder: no copy, with a warning. A session
// that cannot be had ends the run; a refused APPEND drops the session, and the row waits for the
// next run to file its copy.
asio::awaitable<std::expected<Copy, core::CoreError>> store_sent_copy(std::shared_ptr<SyncEngine> engine,
                                                                      store::Account account,
                                                                      const store::OutboxEntry& row) {
    const std::string account_text = core::to_string(account.id);
    auto sent = store::with_cache_folder_by_role(engine->store(), account.id, core::FolderRole::sent);
    if (!sent) {
        if (sent.error().kind != core::CoreErrorKind::NotFound) {
            core::log_warn(log_target, "could not look up the Sent folder: " + core::fmt_core_error(sent.error()),
                           {{"account", account_text}});
            co_return Copy::retry_later;
        }
        core::log_warn(log_target, "no Sent folder, sent copy not stored: " + account.address.email,
                       {{"account", account_text}});
        co_return Copy::done;
    }
    auto held = co_await session_for(engine, std::move(account), SessionKind::Other);
    if (!held) co_return std::unexpected(std::move(held.error()));
    auto filed = co_await held->run(file_seen_copy(held->session(), std::move(sent->path), row.rfc822, row.delivered));
    if (!filed) {
        core::log_warn(log_target, "could not store sent copy: " + proto::fmt_proto_error(filed.error()),
                       {{"account", account_text}});
        held->discard();
        co_return Copy::retry_later;
    }
    co_return Copy::done;
}

// Sends the rows in order while the caller holds the account's outbox lock. A row the server
// accepted is marked delivered at once and never submitted again; it goes once its copy is filed.
asio::awaitable<Done> send_rows(std::shared_ptr<SyncEngine> engine, store::Account account,
                                std::vector<store::OutboxEntry> rows) {
    const store::SharedStore& store = engine->store();
    const bool all_delivered = std::ranges::all_of(rows, &store::OutboxEntry::delivered);
    std::optional<proto::MailCredentials> credentials;
    if (!all_delivered) {
        auto login = co_await account_auth(engine, account);
        if (!login) co_return std::unexpected(std::move(login.error()));
        credentials = std::move(*login);
    }
    for (store::OutboxEntry& row : rows) {
        if (!row.delivered) {
            auto submitted = co_await submit(account.smtp, *credentials, row, smtp_options(*engine));
            if (!submitted) {
                auto recorded =
                    store::with_cache_record_outbox_failure(store, row.id, proto::fmt_proto_error(submitted.error()));
                if (!recorded) co_return recorded;
                co_return std::unexpected(proto::core_error_from_proto(std::move(submitted.error())));
            }
            // The message is out: until this mark is stored, a failure sends it again with a later run.
            if (auto marked = store::with_cache_mark_outbox_delivered(store, row.id); !marked) co_return marked;
            engine->emit_event(sent(account.id));
        }
        if (!files_own_sent_copy(account.provider)) {
            auto copied = co_await store_sent_copy(engine, account, row);
            if (!copied) co_return std::unexpected(std::move(copied.error()));
            if (*copied == Copy::retry_later) continue;
        }
        if (auto deleted = store::with_cache_delete_outbox_entry(store, row.id); !deleted) co_return deleted;
    }
    co_return Done();
}

std::vector<std::chrono::steady_clock::duration> sent_refresh_pauses(const SyncEngine& engine,
                                                                     const core::AccountId& account_id) {
    auto account = store::find_account(engine.store(), account_id);
    if (!account || !files_own_sent_copy(account->provider)) return {std::chrono::steady_clock::duration::zero()};
    const SentRefreshPauses& pauses = engine.options().sent_refresh_pauses;
    return {pauses.first, pauses.second};
}

FolderEntry sent_entry(store::FolderPath folder) {
    return FolderEntry{std::move(folder.path), folder.id, core::FolderRole::sent};
}

}  // namespace

asio::awaitable<Done> send_outbox(std::shared_ptr<SyncEngine> engine, core::AccountId account_id) {
    const store::SharedStore& store = engine->store();
    auto waiting = store::with_cache_outbox_entries(store, account_id);
    if (!waiting) co_return std::unexpected(std::move(waiting.error()));
    if (waiting->empty()) co_return Done();

    // One run per account at a time, so that no message goes out twice from overlapping runs; the
    // rows are read again because the run that held the lock may have sent them.
    const std::shared_ptr<AsyncMutex> outbox = engine->outbox_lock(account_id);
    AsyncMutex::Guard sending = co_await outbox->lock();
    auto rows = store::with_cache_outbox_entries(store, account_id);
    if (!rows) co_return std::unexpected(std::move(rows.error()));
    if (rows->empty()) co_return Done();
    auto account = store::find_account(store, account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));
    co_return co_await send_rows(engine, std::move(*account), std::move(*rows));
}

asio::awaitable<void> send_task(std::shared_ptr<SyncEngine> engine, core::AccountId account_id) {
    auto submitted = co_await send_outbox(engine, account_id);
    engine->emit_event(queue_changed());
    if (!submitted) {
        engine->emit_event(send_failed(account_id, submitted.error()));
        co_return;
    }
    auto folder = store::with_cache_folder_by_role(engine->store(), account_id, core::FolderRole::sent);
    if (!folder) co_return;
    const FolderEntry sent_folder = sent_entry(std::move(*folder));
    for (const auto pause : sent_refresh_pauses(*engine, account_id)) {
        if (pause > pause.zero()) co_await pause_for(pause);
        auto refreshed = co_await refresh_folder(engine, account_id, sent_folder);
        if (!refreshed) {
            core::log_info(log_target, "sent folder refresh failed: " + core::fmt_core_error(refreshed.error()));
            co_return;
        }
    }
}

}  // namespace ombrelin::sync
