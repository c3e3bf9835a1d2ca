/*
 * Carries one SMTP exchange over a Connection. read_line reads chunk_-sized pieces into buffer_
 * and cuts them at CR LF, read_reply gathers those lines into one possibly multiline reply, and
 * command writes a line and then reads its reply. unexpected_reply turns an unwanted reply into an
 * SmtpFailure according to its code class. take_socket_for_tls empties buffer_ before it hands
 * over the plain socket, so bytes buffered before the upgrade are never read as part of the later
 * stream.
 */
#include "smtp_channel.hpp"

#include <array>
#include <cctype>

namespace ombrelin::proto {

namespace {

// Longer reply lines than this are not SMTP (RFC 5321 allows 512 bytes).
constexpr std::size_t max_line_length = 16 * 1024;
// Caps a multiline reply: if this many lines arrive without a final line, read_reply gives up with
// a response failure.
constexpr std::size_t max_reply_lines = 1000;

// A reply line starts with a code from 200 to 599 (first digit 2 to 5, then two digits), followed
// by nothing, a blank (final line) or a hyphen (more lines follow); "250-SIZE" passes, while
// "250x" and "199 ok" do not.
bool has_reply_code(std::string_view line) {
    return line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// Called only after has_reply_code has passed, so the first three characters are digits; "354 go"
// gives 3*100 + 5*10 + 4 = 354.
int reply_code(std::string_view line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

}  // namespace

std::string SmtpReply::text() const {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

SmtpFailure unexpected_reply(const SmtpReply& reply) {
    // 4xx and 5xx failures keep connection_usable true, so a QUIT can still be sent afterwards.
    if (reply.code >= 500) return {SmtpFailure::Kind::Permanent, reply.code, reply.text(), true};
    if (reply.code >= 400) return {SmtpFailure::Kind::Transient, reply.code, reply.text(), true};
    return SmtpFailure::response("unexpected reply " + std::to_string(reply.code) + " " + reply.text());
}

boost::asio::awaitable<std::expected<std::string, SmtpFailure>> SmtpChannel::read_line() {
    while (true) {
        if (const std::size_t end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            co_return line;
        }
        // The limit is checked only when no CR LF is buffered, so buffer_ can grow past it by less
        // than one chunk before the read fails.
        if (buffer_.size() > max_line_length) co_return std::unexpected(SmtpFailure::response("reply line too long"));
        auto count = co_await connection_.read_some(chunk_);
        // A read error becomes a network failure, and that failure marks the connection as unable
        // to carry a QUIT.
        if (!count) co_return std::unexpected(SmtpFailure::network(count.error().text));
        buffer_.append(chunk_.data(), *count);
    }
}

boost::asio::awaitable<std::expected<SmtpReply, SmtpFailure>> SmtpChannel::read_reply() {
    SmtpReply reply;
    while (reply.lines.size() < max_reply_lines) {
        auto line = co_await read_line();
        if (!line) co_return std::unexpected(std::move(line.error()));
        if (!has_reply_code(*line)) co_return std::unexpected(SmtpFailure::response("invalid reply line"));
        // The code comes from the first line only; later lines must carry some code, but it is not
        // compared with the first.
        if (reply.lines.empty()) reply.code = reply_code(*line);
        // Drops the three code digits and the separator; a bare "250" is stored as empty text.
        reply.lines.push_back(line->size() > 4 ? line->substr(4) : std::string());
        // A blank after the code, or a line of just the code, ends the reply; a hyphen keeps the
        // loop reading.
        if (line->size() == 3 || (*line)[3] == ' ') co_return reply;
    }
    co_return std::unexpected(SmtpFailure::response("reply too long"));
}

boost::asio::awaitable<std::expected<void, SmtpFailure>> SmtpChannel::write(std::string_view bytes) {
    auto written = co_await connection_.write_all(bytes);
    if (!written) co_return std::unexpected(SmtpFailure::network(written.error().text));
    co_return std::expected<void, SmtpFailure>{};
}

boost::asio::awaitable<std::expected<SmtpReply, SmtpFailure>> SmtpChannel::command(std::string_view line) {
    // A failed write returns before any read, so no reply is awaited for a command that never went
    // out.
    if (auto written = co_await write(line); !written) co_return std::unexpected(std::move(written.error()));
    co_return co_await read_reply();
}

TcpSocket SmtpChannel::take_socket_for_tls() {
    buffer_.clear();
    return connection_.take_socket();
}

}  // namespace ombrelin::proto
