// A command name picked by the first byte (one of the 41, or an unknown one) and any payload:
// with no handler registered, every invocation gets exactly one answer, a failure text in valid
// UTF-8 (the page shows it), and nothing crashes. The first byte's high bit sends raw bytes.

#include "app/dispatcher.hpp"

#include <mail_core/unicode.hpp>

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace ombrelin;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static boost::asio::io_context io;
    static app::App dispatcher(app::CommandHandlers(), io.get_executor());
    if (size == 0) return 0;

    const auto& table = app::command_table();
    const std::size_t pick = data[0] & 0x7FU;
    const std::string name = pick < table.size() ? std::string(table[pick].name) : "tags_" + std::to_string(pick);
    std::variant<std::string, app::RawBytesPayload> payload = app::RawBytesPayload{};
    if ((data[0] & 0x80U) == 0) payload = std::string(reinterpret_cast<const char*>(data + 1), size - 1);

    int answers = 0;
    app::invoke_command(dispatcher, app::Invocation{name, std::move(payload), [&answers](app::InvocationAnswer answer) {
                                                        ++answers;
                                                        require(!answer.has_value());
                                                        require(core::is_valid_utf8(answer.error()));
                                                        require(answer.error().starts_with("invalid args `") ||
                                                                answer.error().starts_with("Command "));
                                                    }});
    io.restart();
    io.run();
    require(answers == 1);
    return 0;
}
