// The IMAP client against a loopback Dovecot with a 50,000-message folder, each operation beside
// the same commands' raw responses read over a plain TLS socket (what the server itself costs),
// and the response parser's throughput on FETCH responses.
//   ./dev bench imap_bench
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/imap_parser.hpp>
#include <mail_proto/imap_session.hpp>

#include "../src/imap_reader.hpp"

#include <ombrelin_testing/dovecot.hpp>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <span>
#include <stdexcept>

namespace {

namespace asio = boost::asio;
using namespace ombrelin;

// Checked against the EXISTS count after SELECT and against the length of every UID SEARCH ALL
// result.
constexpr std::size_t folder_size = 50000;

// Each message has its own number in the Subject, Message-ID and body, while the sender repeats
// with a period of 97 (i % 97). For example, messages 3 and 100 share "sender3".
std::string seeded_message(std::size_t i) {
    return "From: Sender " + std::to_string(i % 97) + " <sender" + std::to_string(i % 97) +
           "@example.org>\r\nTo: alice@example.org\r\nSubject: Message number " + std::to_string(i) +
           " about the quarterly figures\r\nMessage-ID: <" + std::to_string(i) +
           "@example.org>\r\nDate: Mon, 02 Dec 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nHello,\r\nthis is message " + std::to_string(i) + ".\r\n";
}

// A blocking TLS client that sends a command and reads its whole answer, nothing else.
class RawClient {
public:
    // Connects over IPv4 to the loopback address, completes the TLS handshake, then reads the
    // server greeting (a line starting "* "), so the first command() reads only its own answer.
    RawClient(std::uint16_t port, const std::string& ca_file) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, ca_file.c_str(), nullptr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) throw std::runtime_error("handshake");
        read_until_line_starting("* ");
    }
    // The SSL object is freed before its socket is closed and before the context it was made from
    // is freed.
    ~RawClient() {
        SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(context_);
    }

    // The answer's size in bytes.
    std::size_t command(const std::string& text) {
        // Tags run r1, r2, … per client. The answer is complete when a line starts with this
        // command's tag.
        auto tag = "r" + std::to_string(++tag_);
        auto line = tag + " " + text + "\r\n";
        SSL_write(ssl_, line.data(), static_cast<int>(line.size()));
        return read_until_line_starting(tag + " ");
    }

    const std::string& last_answer() const { return buffer_; }

private:
    // Each read is appended until the buffer ends in CR LF and its last line starts with the
    // prefix. rfind starts at size-3 to skip the final CR LF. For "* 3 EXISTS\r\nr1 OK done\r\n",
    // it finds the CR LF after EXISTS, so line_start points at "r1". With a single line, it finds
    // nothing and line_start is 0. A read error or a closed connection throws. The buffer is
    // cleared first, so last_answer holds only the latest answer.
    std::size_t read_until_line_starting(const std::string& prefix) {
        buffer_.clear();
        char chunk[65536];
        for (;;) {
            int got = SSL_read(ssl_, chunk, sizeof chunk);
            if (got <= 0) throw std::runtime_error("read");
            buffer_.append(chunk, static_cast<std::size_t>(got));
            if (!buffer_.ends_with("\r\n")) continue;
            auto last = buffer_.rfind("\r\n", buffer_.size() - 3);
            auto line_start = last == std::string::npos ? 0 : last + 2;
            if (buffer_.compare(line_start, prefix.size(), prefix) == 0) return buffer_.size();
        }
    }

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    int tag_ = 0;
    std::string buffer_;
};

// Holds one seeded server, the client session and the raw client, shared by every benchmark.
// Members are built in declaration order: the directory, then the CA inside it, then the Dovecot
// that uses the CA.
struct Bench {
    Bench() : ca(dir.path()), dovecot(ca, {.users = {{"alice", "secret", ""}}, .advertise_move = true,
                                           .rawlog = false, .extra_config = ""}) {
        std::vector<std::string> messages;
        messages.reserve(folder_size);
        for (std::size_t i = 0; i < folder_size; ++i) messages.push_back(seeded_message(i));
        dovecot.seed("alice", "Big", messages);
        // The client trusts only the test CA's certificate.
        options.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()});
        // Built outside the coroutine: GCC 12 mishandles aggregate temporaries inside them.
        core::ServerConfig server{"localhost", dovecot.tls_port(), core::Security::tls};
        // Logs in and selects "Big". Any failure throws, so no benchmark runs against a server
        // that is missing or only partly seeded.
        run([&]() -> asio::awaitable<void> {
            auto connected = co_await proto::connect_imap(server, credentials, options);
            if (!connected) throw std::runtime_error(proto::fmt_proto_error(connected.error()));
            session = std::move(*connected);
            auto status = co_await proto::select_mailbox(session, "Big");
            if (!status || status->exists != folder_size) throw std::runtime_error("folder not seeded");
        });
        // The raw client opens its own connection and selects the same folder, so its commands see
        // the same 50,000 messages.
        raw = std::make_unique<RawClient>(dovecot.tls_port(), ca.certificate().string());
        raw->command("LOGIN alice secret");
        raw->command("SELECT Big (CONDSTORE)");
    }

    // Runs one coroutine on the shared context; stops the context when it ends, so the session's
    // pending time limits do not keep run() busy.
    void run(std::function<asio::awaitable<void>()> task) {
        // restart() is needed because the previous run() ended with stop(). Without it, run()
        // would return at once without running the new task.
        io.restart();
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            co_await task();
            io.stop();
        }, asio::detached);
        io.run();
    }

    testing::TempDir dir;
    testing::TestCa ca;
    testing::Dovecot dovecot;
    proto::MailCredentials credentials{proto::MailCredentials::Password{"alice", "secret"}};
    proto::TransportOptions options;
    asio::io_context io;
    proto::ImapSession session;
    std::unique_ptr<RawClient> raw;
};

// Built on the first call, before any benchmark's timing loop starts, so seeding and login are not
// measured.
Bench& bench() {
    static Bench instance;
    return instance;
}

// UIDs 1 to count, for example {1, 2, 3} for count 3.
std::vector<std::uint32_t> first_uids(std::size_t count) {
    std::vector<std::uint32_t> uids(count);
    std::iota(uids.begin(), uids.end(), 1u);
    return uids;
}

// Each iteration runs one search on the shared context and throws unless it returns all 50,000
// UIDs.
void uid_search_all(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        b.run([&]() -> asio::awaitable<void> {
            auto uids = co_await proto::uid_search_all(b.session);
            if (!uids || uids->size() != folder_size) throw std::runtime_error("search");
        });
    }
}

void raw_search_all(benchmark::State& state) {
    auto& b = bench();
    // Only the byte count is kept, so the timing covers sending the command and reading the whole
    // answer.
    for (auto _ : state) benchmark::DoNotOptimize(b.raw->command("UID SEARCH ALL"));
}

// One client fetch of UIDs 1..count per iteration; it must give one item per UID.
template <class Fetch>
void client_fetch(benchmark::State& state, std::size_t count, Fetch fetch) {
    auto& b = bench();
    // The UID list is built once, outside the timed loop.
    auto uids = first_uids(count);
    for (auto _ : state) {
        b.run([&]() -> asio::awaitable<void> {
            auto items = co_await fetch(b.session, uids);
            if (!items || items->size() != uids.size()) throw std::runtime_error("fetch");
        });
    }
}

// The same commands sent by hand: UIDs 1..count in chunks of `chunk`.
void raw_fetch(benchmark::State& state, std::uint32_t count, std::uint32_t chunk, const std::string& items) {
    // The ranges are start to start+chunk-1. Count 2000 with chunk 200 sends ten commands, 1:200,
    // 201:400, … 1801:2000. A count that is not a multiple of the chunk would ask for UIDs past
    // the count in the last range.
    auto& b = bench();
    for (auto _ : state) {
        for (std::uint32_t start = 1; start <= count; start += chunk) {
            benchmark::DoNotOptimize(b.raw->command("UID FETCH " + std::to_string(start) + ":" +
                                                    std::to_string(start + chunk - 1) + " " + items));
        }
    }
}

// Splitting and parsing of one FETCH answer as the server sent it.
void parse_answer(benchmark::State& state, const std::string& command) {
    // The answer is fetched once, before timing, so only splitting and parsing are measured. Each
    // iteration cuts it at each response_end and parses each piece. The bytes processed are the
    // iterations times the answer size.
    auto& b = bench();
    b.raw->command(command);
    const std::string answer = b.raw->last_answer();
    for (auto _ : state) {
        std::string_view rest = answer;
        while (!rest.empty()) {
            auto end = proto::imap::ResponseReader::response_end(rest);
            auto parsed = proto::imap::parse_response(rest.substr(0, end));
            benchmark::DoNotOptimize(parsed);
            rest.remove_prefix(end);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}

// The headers request adds size, internal date and the full header, read without setting \Seen.
constexpr const char* header_items = "(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])";
constexpr const char* flag_items = "(UID FLAGS)";

void uid_fetch_headers_2000(benchmark::State& state) {
    client_fetch(state, 2000, [](proto::ImapSession& session, std::span<const std::uint32_t> uids) {
        return proto::uid_fetch_headers(session, uids);
    });
}

// 2000 UIDs in ten commands of 200.
void raw_fetch_headers_2000(benchmark::State& state) { raw_fetch(state, 2000, 200, header_items); }

void uid_fetch_flags_10000(benchmark::State& state) {
    client_fetch(state, 10000, [](proto::ImapSession& session, std::span<const std::uint32_t> uids) {
        return proto::uid_fetch_flags(session, uids);
    });
}

// 10,000 UIDs in ten commands of 1000.
void raw_fetch_flags_10000(benchmark::State& state) { raw_fetch(state, 10000, 1000, flag_items); }

// A 200-message header answer and a 1000-message flag answer.
void parse_fetch_headers(benchmark::State& state) {
    parse_answer(state, std::string("UID FETCH 1:200 ") + header_items);
}

void parse_fetch_flags(benchmark::State& state) { parse_answer(state, std::string("UID FETCH 1:1000 ") + flag_items); }

// Round trips to the server are reported in milliseconds, and the parse-only runs below in
// microseconds.
BENCHMARK(uid_search_all)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_search_all)->Unit(benchmark::kMillisecond);
BENCHMARK(uid_fetch_headers_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_fetch_headers_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(uid_fetch_flags_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_fetch_flags_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_fetch_headers)->Unit(benchmark::kMicrosecond);
BENCHMARK(parse_fetch_flags)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
