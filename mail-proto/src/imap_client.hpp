#pragma once
// The protocol engine of one IMAP connection: tags, command lines, synchronizing literals, and
// the sorting of responses into the answer of the running command and the unsolicited queue.

#include "imap_reader.hpp"

#include <mail_proto/imap_command.hpp>
#include <mail_proto/imap_response.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_proto/transport.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace ombrelin::proto::imap {

class Client {
public:
    explicit Client(Connection connection) : connection_(std::move(connection)) {}

    Connection& connection() { return connection_; }
    std::deque<Response>& unsolicited() { return unsolicited_; }

    // Reads and parses the next response; a parse failure is ImapError::parse.
    boost::asio::awaitable<std::expected<Response, ImapError>> read_response();

    // The tag of a new command. The tag and the command's name ("LOGIN", "UID FETCH"), never its
    // arguments, are logged at debug level under "mail_proto::imap".
    std::string next_tag(std::string_view command);
    boost::asio::awaitable<std::expected<void, ImapError>> write(std::string_view bytes);

    // Called with each untagged response while a command runs; returns true when it took the
    // response, false to leave it in the unsolicited queue.
    using Untagged = std::function<bool(Response&)>;
    // Called, when given, with the bytes of each response before it is parsed; returns true when
    // it took the response, which is then neither parsed nor passed on. It must take only
    // untagged responses that the Untagged handler would have taken.
    using RawUntagged = std::function<bool(std::string_view)>;

    // Sends the command with a fresh tag and reads up to its tagged completion, which must be OK.
    // Each literal goes out only after the server's continuation request; a completion that comes
    // instead ends the command there. `literals_asked_for`, when given, counts the literals the
    // server asked for. Continuation requests after the last literal are not answered.
    boost::asio::awaitable<std::expected<void, ImapError>> run(Command command, const Untagged& on_untagged,
                                                               std::size_t* literals_asked_for = nullptr,
                                                               const RawUntagged* raw_untagged = nullptr);
    boost::asio::awaitable<std::expected<void, ImapError>> run(std::string_view command, const Untagged& on_untagged,
                                                               const RawUntagged* raw_untagged = nullptr);

    // The completion of the command tagged `tag`, or a continuation request, whichever comes first.
    using Turn = std::variant<StatusResponse, Continuation>;
    boost::asio::awaitable<std::expected<Turn, ImapError>> next_turn(const std::string& tag, const Untagged& on_untagged,
                                                                     const RawUntagged* raw_untagged = nullptr);

private:
    Connection connection_;
    ResponseReader reader_;
    std::deque<Response> unsolicited_;
    std::uint32_t tag_counter_ = 0;
};

inline constexpr std::string_view log_target = "mail_proto::imap";

// The name of the command a command line starts with: its first word, two for UID commands.
std::string_view command_name(std::string_view command);

// Success for an OK completion; otherwise the error its status stands for.
std::expected<void, ImapError> completion_result(const StatusResponse& completion);

}  // namespace ombrelin::proto::imap
