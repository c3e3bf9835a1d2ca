/*
 * Splits the bytes of an IMAP connection into whole responses. A response is complete only once
 * every literal it announces, and the line after each literal, has arrived. next() reads into one
 * growing buffer until buffered() finds a complete response. buffered() then hands out a view into
 * that buffer and moves start_ past it. response_end does the scanning, and literal_length reads a
 * trailing {n} or {n+}.
 */
#include "imap_reader.hpp"

#include <cstring>

namespace ombrelin::proto::imap {
namespace {

constexpr std::size_t read_chunk = 64 * 1024;

// The announced length when `line` (CRLF or LF included) ends with "{n}" or "{n+}".
std::optional<std::size_t> literal_length(std::string_view line) {
    auto end = line.size();
    if (end >= 1 && line[end - 1] == '\n') --end;
    if (end >= 1 && line[end - 1] == '\r') --end;
    // Needs room for at least "{", one digit and "}".
    if (end < 3 || line[end - 1] != '}') return std::nullopt;
    --end;
    if (line[end - 1] == '+') --end;
    std::size_t digits_end = end;
    while (end > 0 && line[end - 1] >= '0' && line[end - 1] <= '9') --end;
    // end == 0 means the digits reach the start of the line with no "{" before them; more than 18
    // digits is refused.
    if (end == digits_end || end == 0 || line[end - 1] != '{' || digits_end - end > 18) return std::nullopt;
    std::size_t length = 0;
    for (auto i = end; i < digits_end; ++i) length = length * 10 + static_cast<std::size_t>(line[i] - '0');
    return length;
}

}  // namespace

std::size_t ResponseReader::response_end(std::string_view bytes) {
    std::size_t position = 0;
    for (;;) {
        const void* found = position < bytes.size()
                                ? std::memchr(bytes.data() + position, '\n', bytes.size() - position)
                                : nullptr;
        if (found == nullptr) return std::string_view::npos;
        auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
        auto literal = literal_length(bytes.substr(position, line_end - position));
        if (!literal) return line_end;
        // Example: "* 1 FETCH (BODY[] {5}\r\n" ends at 23, so 28 bytes must be present; scanning
        // resumes at 28, and a following ")\r\n" ends the response at 31.
        if (bytes.size() - line_end < *literal) return std::string_view::npos;
        position = line_end + *literal;
    }
}

std::optional<std::string_view> ResponseReader::buffered() {
    std::string_view pending(buffer_.data() + start_, end_ - start_);
    auto end = response_end(pending);
    if (end == std::string_view::npos) return std::nullopt;
    start_ += end;
    return pending.substr(0, end);
}

boost::asio::awaitable<std::expected<std::string_view, ImapError>> ResponseReader::next(Connection& connection) {
    for (;;) {
        if (auto response = buffered()) co_return *response;
        // Compacts only when the handed-out prefix is at least half the buffer or no space is
        // left; moving the bytes invalidates views handed out earlier.
        if (start_ > 0 && (start_ >= buffer_.size() / 2 || end_ == buffer_.size())) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        // Guarantees read_chunk bytes of free space: an empty buffer grows to 65536, and a larger
        // one at least doubles.
        if (buffer_.size() - end_ < read_chunk) buffer_.resize(std::max(buffer_.size() * 2, end_ + read_chunk));
        auto read = co_await connection.read_some(std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
        if (!read) {
            if (read.error().kind == IoErrorKind::UnexpectedEof) co_return std::unexpected(ImapError::connection_lost());
            co_return std::unexpected(ImapError::io(read.error()));
        }
        end_ += *read;
    }
}

}  // namespace ombrelin::proto::imap
