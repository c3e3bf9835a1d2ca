/*
 * Builds plain-text test mail with CRLF line endings. Each message gets a sender, subject and
 * Message-ID derived from its index, and the batch is spaced evenly over a span ending at the
 * present.
 */
#include <ombrelin_testing/plain_messages.hpp>

#include <ombrelin_testing/message_date.hpp>

namespace ombrelin::testing {

std::string plain_message(std::size_t i, std::chrono::sys_seconds at) {
    // Senders repeat every 97 messages, so messages 3 and 100 both come from sender 3.
    const std::string sender = std::to_string(i % 97);
    const std::string number = std::to_string(i);
    return "From: Sender " + sender + " <sender" + sender + "@example.org>\r\nTo: alice@example.org\r\nSubject: Message number " +
           number + " about the quarterly figures\r\nMessage-ID: <" + number + "@example.org>\r\nDate: " +
           message_date(at) + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello,\r\n"
           "this is message " + number + " of the folder, with a few lines of text.\r\nRegards\r\n";
}

std::vector<SeedMessage> plain_messages_over(std::size_t count, std::chrono::days span) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto first = now - span;
    // The step is the span divided evenly, in whole seconds. For example, 10 messages over one day
    // are 8640 s apart, from now minus one day up to now minus 8640 s.
    const auto step = std::chrono::duration_cast<std::chrono::seconds>(span) / count;
    std::vector<SeedMessage> messages;
    messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = first + step * static_cast<std::int64_t>(i);
        messages.push_back({plain_message(i, at), "", at});
    }
    return messages;
}

}  // namespace ombrelin::testing
