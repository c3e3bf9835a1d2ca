#pragma once
// Buffered reading of whole IMAP responses: a line, and when it ends with a literal's length,
// the literal's bytes and the line after it, until a line ends without one.

#include <mail_proto/proto_error.hpp>
#include <mail_proto/transport.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::proto::imap {

class ResponseReader {
public:
    // One complete response, CRLF included; the view lives until the next call. The end of the
    // connection before a complete response is "connection lost".
    boost::asio::awaitable<std::expected<std::string_view, ImapError>> next(Connection& connection);

    // The next complete response already received, without reading; none when more is needed.
    // The view lives until the next call of either.
    std::optional<std::string_view> buffered();

    // Finds the end of the first complete response in `bytes`, or npos when more is needed.
    static std::size_t response_end(std::string_view bytes);

private:
    std::string buffer_;
    std::size_t start_ = 0;  // first byte not handed out yet
    std::size_t end_ = 0;    // end of the bytes received
};

}  // namespace ombrelin::proto::imap
