#include "imap_client.hpp"

#include <mail_core/log.hpp>
#include <mail_proto/imap_parser.hpp>

namespace ombrelin::proto::imap {

namespace asio = boost::asio;

ImapError completion_error(const StatusResponse& completion) {
    std::optional<std::string> code;
    if (completion.code) code = completion.code->text;
    switch (completion.status) {
    case Status::No: return ImapError::no(std::move(code), completion.text);
    case Status::Bad: return ImapError::bad(std::move(code), completion.text);
    case Status::Preauth: return ImapError::other_status("PREAUTH", std::move(code), completion.text);
    case Status::Bye: return ImapError::other_status("BYE", std::move(code), completion.text);
    case Status::Ok: break;
    }
    return ImapError::other_status("OK", std::move(code), completion.text);
}

std::string_view command_name(std::string_view command) {
    auto end = command.find(' ');
    if (command.substr(0, end) == "UID" && end != std::string_view::npos) end = command.find(' ', end + 1);
    return command.substr(0, end);
}

std::string Client::next_tag(std::string_view command) {
    std::string tag = "a" + std::to_string(++tag_counter_);
    core::log_debug(log_target, "command", {{"tag", tag}, {"name", std::string(command)}});
    return tag;
}

asio::awaitable<std::expected<Response, ImapError>> Client::read_response() {
    auto bytes = co_await reader_.next(connection_);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    auto parsed = parse_response(*bytes);
    if (!parsed) co_return std::unexpected(ImapError::parse(std::move(parsed.error())));
    co_return std::move(*parsed);
}

asio::awaitable<std::expected<void, ImapError>> Client::write(std::string_view bytes) {
    auto written = co_await connection_.write_all(bytes);
    if (!written) {
        if (written.error().kind == IoErrorKind::UnexpectedEof) co_return std::unexpected(ImapError::connection_lost());
        co_return std::unexpected(ImapError::io(written.error()));
    }
    co_return std::expected<void, ImapError>{};
}

asio::awaitable<std::expected<void, ImapError>> Client::run(std::string_view command, const Untagged& on_untagged) {
    auto tag = next_tag(command_name(command));
    std::string line;
    line.reserve(tag.size() + command.size() + 3);
    line.append(tag).append(" ").append(command).append("\r\n");
    if (auto sent = co_await write(line); !sent) co_return sent;
    co_return co_await complete(tag, on_untagged, nullptr);
}

asio::awaitable<std::expected<void, ImapError>> Client::complete(
    const std::string& tag, const Untagged& on_untagged,
    const std::function<asio::awaitable<std::expected<void, ImapError>>(Continuation&)>& on_continuation) {
    for (;;) {
        auto response = co_await read_response();
        if (!response) co_return std::unexpected(std::move(response.error()));
        if (auto* status = std::get_if<StatusResponse>(&*response); status && !status->tag.empty()) {
            if (status->tag != tag) continue;  // a stray completion of no command of ours
            if (status->status == Status::Ok) co_return std::expected<void, ImapError>{};
            co_return std::unexpected(completion_error(*status));
        }
        if (auto* continuation = std::get_if<Continuation>(&*response); continuation && on_continuation) {
            if (auto answered = co_await on_continuation(*continuation); !answered) co_return answered;
            continue;
        }
        if (on_untagged && on_untagged(*response)) continue;
        unsolicited_.push_back(std::move(*response));
    }
}

}  // namespace ombrelin::proto::imap
