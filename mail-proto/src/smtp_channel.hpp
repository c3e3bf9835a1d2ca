#pragma once
// One SMTP connection: command lines out, replies in (RFC 5321 section 4.2).

#include "mail_proto/transport.hpp"
#include "smtp_failure.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;  // the text of each line, after the code and separator

    // The lines' texts joined by one blank.
    std::string text() const;
};

// A failure built from a reply that was not the expected one: 4xx transient, 5xx permanent,
// anything else a response error naming the reply.
SmtpFailure unexpected_reply(const SmtpReply& reply);

class SmtpChannel {
public:
    explicit SmtpChannel(Connection connection) : connection_(std::move(connection)) {}

    boost::asio::awaitable<std::expected<SmtpReply, SmtpFailure>> read_reply();
    // Writes bytes as they are (a command line must bring its own CR LF).
    boost::asio::awaitable<std::expected<void, SmtpFailure>> write(std::string_view bytes);
    // Writes one command and reads its reply.
    boost::asio::awaitable<std::expected<SmtpReply, SmtpFailure>> command(std::string_view line);

    // The plain socket for the TLS upgrade. Whatever the server sent beyond the last reply is
    // dropped: nothing received before the handshake may be taken as coming from after it.
    TcpSocket take_socket_for_tls();
    bool is_tls() const { return connection_.is_tls(); }
    void close() { connection_.close(); }

private:
    boost::asio::awaitable<std::expected<std::string, SmtpFailure>> read_line();

    Connection connection_;
    std::string buffer_;  // received bytes not yet taken as reply lines
    std::array<char, 4096> chunk_{};
};

}  // namespace ombrelin::proto
