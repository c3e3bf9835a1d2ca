// The composer's two commands: a finished draft goes into the outbox (the engine delivers it in
// the background), and an answer gets the thread's message ids and the text to quote.

#include "command_support.hpp"
#include "registration.hpp"

#include "app/mail_commands.hpp"

#include <mail_core/sync_event.hpp>
#include <mail_core/unicode.hpp>
#include <mail_proto/compose.hpp>
#include <mail_store/access.hpp>
#include <mail_store/attachments.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/outbox.hpp>
#include <mail_sync/join_handle.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// The last component of a path, as Rust-style path iteration sees it: empty and "." components
// are passed over; none for a root or a path that ends in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    // Walks back from the end one component at a time: "a/b/" gives "b" and "a/./" gives "a",
    // while "/", "." and "a/.." give none, since a final ".." names no file.
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        const std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") return part;
        if (slash == std::string_view::npos) return std::nullopt;
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

// Puts the path before the reason, which tells which of the draft's several attachment paths
// failed.
std::string path_failure(std::string_view path, std::string_view reason) {
    return std::string(path) + ": " + std::string(reason);
}

// The whole file. Only a regular file is read: a FIFO or a device would block or never end.
std::expected<std::string, std::string> read_regular_file(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; the type check
    // below then refuses it before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(path_failure(path, std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(path_failure(path, std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(path_failure(path, "not a regular file"));
    }
    std::string bytes;
    // st_size only sizes the buffer: reading goes on until read() returns 0, so a file that
    // changes size meanwhile is not cut off at st_size.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; any other error closes the descriptor and
        // fails with the path.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(path_failure(path, std::strerror(error)));
        }
        if (got == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// The name is the path's last component made valid UTF-8, or "Anhang" when there is none (e.g. for
// "/"); the type comes from the extension alone, never from the content.
std::expected<proto::OutgoingAttachment, std::string> read_attachment(const std::string& path) {
    auto data = read_regular_file(path);
    if (!data) return std::unexpected(std::move(data.error()));
    proto::OutgoingAttachment attachment;
    const auto name = last_component(path);
    attachment.filename = name ? core::to_valid_utf8(*name) : std::string("Anhang");
    attachment.mime_type = std::string(mime_type_for_extension(path));
    attachment.data = std::move(*data);
    return attachment;
}

// Takes the draft by value and moves its fields; the sender always comes from the account, not
// from the draft, and the draft's attachment paths are left out because send reads them into
// attachments itself.
proto::OutgoingMessage outgoing_message(DraftDto draft, const store::Account& account) {
    proto::OutgoingMessage message;
    message.from = core::Address{account.address.name, account.address.email};
    message.to = std::move(draft.to);
    message.cc = std::move(draft.cc);
    message.bcc = std::move(draft.bcc);
    message.subject = std::move(draft.subject);
    message.text = std::move(draft.text);
    message.html = std::move(draft.html);
    message.in_reply_to = std::move(draft.in_reply_to);
    message.references = std::move(draft.references);
    return message;
}

// Every attachment is read before anything else, so one unreadable path fails the whole send with
// nothing queued.
asio::awaitable<Answer<void>> send(std::shared_ptr<AppState> state, DraftDto draft) {
    const auto engine = state->engine;
    std::vector<proto::OutgoingAttachment> attachments;
    for (const std::string& path : draft.attachments) {
        auto attachment = read_attachment(path);
        if (!attachment) co_return failure(std::move(attachment.error()));
        attachments.push_back(std::move(*attachment));
    }
    // The account gives the From address and the id under which the message is queued.
    auto account = store::find_account(engine->store(), draft.account);
    if (!account) co_return failure(account.error());
    proto::OutgoingMessage message = outgoing_message(std::move(draft), *account);
    message.attachments = std::move(attachments);
    auto bytes = proto::build_message(message);
    if (!bytes) co_return failure(proto::core_error_from_proto(std::move(bytes.error())));
    // The message is queued as its finished bytes, with the envelope and the address lists beside
    // them, so sending later needs no rebuild.
    const std::vector<std::string> envelope = proto::all_recipients(message);
    const std::span<const std::uint8_t> stored(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto queued = store::with_cache_enqueue_outbox(engine->store(), account->id, message.to, message.cc, message.bcc,
                                                   account->address.email, envelope, stored);
    if (!queued) co_return failure(queued.error());
    // Only after the row is queued is the queue change announced and a send task for the account
    // started; the answer does not wait for delivery.
    engine->emit_event(core::sync_event::QueueChanged());
    sync::spawn(engine->options().executor, sync::send_task(engine, account->id));
    co_return Answer<void>();
}

// The body is fetched first so that load_reply_source finds it in the store; a message without a
// plain-text part quotes an empty text.
asio::awaitable<Answer<ReplyContext>> reply_context(std::shared_ptr<AppState> state, std::int64_t id) {
    const auto engine = state->engine;
    if (auto fetched = co_await sync::fetch_body(engine, id); !fetched) co_return failure(fetched.error());
    auto source = store::with_cache(engine->store(), [&](store::Connection& c) { return store::load_reply_source(c, id); });
    if (!source) co_return failure(source.error());
    ReplyContext context;
    context.references = std::move(source->references);
    context.text = std::move(source->text_plain).value_or("");
    co_return context;
}

}  // namespace

// Only the part of the last component after its final dot counts, compared in ASCII lower case:
// "Report.PDF" gives application/pdf, while "archive.tar.gz" looks up "gz" and ".bashrc" has no
// extension, both ending at application/octet-stream.
std::string_view mime_type_for_extension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"txt", "text/plain"},
        {"zip", "application/zip"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    }};
    constexpr std::string_view fallback = "application/octet-stream";
    const auto name = last_component(path);
    if (!name) return fallback;
    const auto dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fallback;
    const std::string extension = core::to_lower_ascii(core::to_valid_utf8(name->substr(dot + 1)));
    for (const auto& [known, type] : types) {
        if (known == extension) return type;
    }
    return fallback;
}

void register_sending_commands(CommandHandlers& handlers) {
    handlers.set<command::Send>(send);
    handlers.set<command::ReplyContext>(reply_context);
}

}  // namespace ombrelin::app
