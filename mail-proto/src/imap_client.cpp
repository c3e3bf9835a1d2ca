/*
 * Runs commands on one IMAP connection: it tags each command, sends its pieces, and sorts incoming
 * responses until the tagged completion arrives. run writes the first piece, then loops on
 * next_turn. A continuation request releases the next piece, and the tagged completion ends the
 * command through completion_result. next_turn takes buffered responses first and offers each one
 * to the raw handler before it parses it. Untagged responses go to the handler, and those it
 * refuses go to the unsolicited queue for later readers.
 */
#include "imap_client.hpp"

#include <mail_core/log.hpp>
#include <mail_proto/imap_parser.hpp>

namespace ombrelin::proto::imap {

namespace asio = boost::asio;

// Only OK succeeds. NO and BAD map to their own errors, while PREAUTH and BYE as completions
// become errors carrying their names; the response code text is kept in each of them.
std::expected<void, ImapError> completion_result(const StatusResponse& completion) {
    std::optional<std::string> code;
    if (completion.code) code = completion.code->text;
    switch (completion.status) {
    case Status::Ok: return {};
    case Status::No: return std::unexpected(ImapError::no(std::move(code), completion.text));
    case Status::Bad: return std::unexpected(ImapError::bad(std::move(code), completion.text));
    case Status::Preauth: return std::unexpected(ImapError::other_status("PREAUTH", std::move(code), completion.text));
    // Bye breaks out to the final return, which also covers any value outside the enum.
    case Status::Bye: break;
    }
    return std::unexpected(ImapError::other_status("BYE", std::move(code), completion.text));
}

namespace {

std::expected<Response, ImapError> parsed(std::string_view bytes) {
    auto response = parse_response(bytes);
    if (!response) return std::unexpected(ImapError::parse(std::move(response.error())));
    return std::move(*response);
}

}  // namespace

std::string_view command_name(std::string_view command) {
    // For "UID FETCH 1:5 (FLAGS)" the first word is "UID", so the search goes on past it and gives
    // "UID FETCH". For "NOOP\r\n" the CR stops the search, which gives "NOOP".
    auto end = command.find_first_of(" \r");
    if (command.substr(0, end) == "UID" && end != std::string_view::npos) end = command.find_first_of(" \r", end + 1);
    return command.substr(0, end);
}

std::string Client::next_tag(std::string_view command) {
    // The counter is incremented before use, so the first tag is "a1".
    std::string tag = "a" + std::to_string(++tag_counter_);
    core::log_debug(log_target, "command", {{"tag", tag}, {"name", std::string(command)}});
    return tag;
}

asio::awaitable<std::expected<Response, ImapError>> Client::read_response() {
    auto bytes = co_await reader_.next(connection_);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return parsed(*bytes);
}

asio::awaitable<std::expected<void, ImapError>> Client::write(std::string_view bytes) {
    auto written = co_await connection_.write_all(bytes);
    if (!written) {
        // EOF on a write is reported as connection_lost, and every other write failure as io.
        if (written.error().kind == IoErrorKind::UnexpectedEof) co_return std::unexpected(ImapError::connection_lost());
        co_return std::unexpected(ImapError::io(written.error()));
    }
    co_return std::expected<void, ImapError>{};
}

asio::awaitable<std::expected<void, ImapError>> Client::run(Command command, const Untagged& on_untagged,
                                                           std::size_t* literals_asked_for,
                                                           const RawUntagged* raw_untagged) {
    // The first piece is the command line up to and including the first literal's "{n}\r\n". Each
    // later piece holds a literal's bytes, followed by any text added after that literal.
    auto pieces = std::move(command).finish();
    // The name is taken before the tag is prefixed, so only the name is logged.
    auto tag = next_tag(command_name(pieces.front()));
    // Reset before anything is sent, so a failed first write reports 0.
    if (literals_asked_for) *literals_asked_for = 0;
    pieces.front().insert(0, tag + " ");
    if (auto sent = co_await write(pieces.front()); !sent) co_return sent;
    // Each literal waits for the server's go-ahead; a completion in its place refuses it.
    for (std::size_t next = 1;;) {
        auto turn = co_await next_turn(tag, on_untagged, raw_untagged);
        if (!turn) co_return std::unexpected(std::move(turn.error()));
        // Any tagged completion ends the command, whether it is OK or an error, even when literals
        // remain unsent.
        if (auto* done = std::get_if<StatusResponse>(&*turn)) co_return completion_result(*done);
        // A continuation that comes after every piece is sent gets no answer; reading goes on.
        if (next == pieces.size()) continue;
        // Counted before the write, so a literal whose write fails still counts as asked for.
        if (literals_asked_for) ++*literals_asked_for;
        // Indexed before the co_await: clang reads next++ inside it as unsequenced.
        const auto& piece = pieces[next++];
        if (auto sent = co_await write(piece); !sent) co_return sent;
    }
}

asio::awaitable<std::expected<void, ImapError>> Client::run(std::string_view command, const Untagged& on_untagged,
                                                           const RawUntagged* raw_untagged) {
    // A plain string becomes a single piece, so this form never sends literals.
    co_return co_await run(Command(command), on_untagged, nullptr, raw_untagged);
}

asio::awaitable<std::expected<Client::Turn, ImapError>> Client::next_turn(const std::string& tag,
                                                                         const Untagged& on_untagged,
                                                                         const RawUntagged* raw_untagged) {
    for (;;) {
        // Responses already received are taken without a suspension each: a fetch answer brings
        // thousands in one read.
        auto bytes = reader_.buffered();
        if (!bytes) {
            auto read = co_await reader_.next(connection_);
            if (!read) co_return std::unexpected(std::move(read.error()));
            bytes = *read;
        }
        // A response the raw handler takes is never parsed, so a parse error in it never surfaces.
        if (raw_untagged && (*raw_untagged)(*bytes)) continue;
        auto response = parsed(*bytes);
        if (!response) co_return std::unexpected(std::move(response.error()));
        // Completions of commands carry a non-empty tag; untagged status responses such as "* OK"
        // have an empty one and go on to the handler.
        if (auto* status = std::get_if<StatusResponse>(&*response); status && !status->tag.empty()) {
            if (status->tag != tag) continue;  // a stray completion of no command of ours
            co_return Turn(std::move(*status));
        }
        // Any continuation request ends the wait.
        if (auto* continuation = std::get_if<Continuation>(&*response)) co_return Turn(std::move(*continuation));
        if (on_untagged && on_untagged(*response)) continue;
        // Kept for the caller, who reaches it through unsolicited().
        unsolicited_.push_back(std::move(*response));
    }
}

}  // namespace ombrelin::proto::imap
