/*
 * Sends one message over SMTP. smtp_send checks the envelope addresses and the host name before
 * any network traffic; submit then opens a plain or TLS connection and runs a Session. The Session
 * reads the greeting, sends EHLO and keeps the advertised capabilities, and may upgrade with
 * STARTTLS and repeat EHLO. It then authenticates with XOAUTH2, PLAIN or LOGIN, sends MAIL FROM,
 * one RCPT TO per recipient, DATA with the dot-stuffed message, and QUIT. Each step stops at the
 * first unexpected reply with an SmtpFailure. submit then lets the session send QUIT if the
 * connection is still usable, and turns the failure into a ProtoError.
 */
#include "mail_proto/smtp.hpp"

#include "mail_core/base64.hpp"
#include "mail_core/unicode.hpp"
#include "mail_proto/compose_address.hpp"
#include "smtp_channel.hpp"
#include "smtp_failure.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace ombrelin::proto {

namespace {

namespace asio = boost::asio;
using Step = std::expected<void, SmtpFailure>;

constexpr std::string_view client_name = "[127.0.0.1]";

// Holds what the latest EHLO reply announced; each hello() replaces it, so after STARTTLS only the
// list sent after the handshake counts.
struct Capabilities {
    bool starttls = false;
    bool smtputf8 = false;
    bool eight_bit_mime = false;
    std::vector<std::string> auth;  // upper case
};

// Only a to z are changed; other bytes, including UTF-8, pass through.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Splits on spaces only: runs of spaces give no empty words, and tabs stay inside words.
    // Example: " AUTH  PLAIN" gives AUTH and PLAIN.
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        out.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return out;
}

// The EHLO reply's lines after the first name one extension each: a keyword and parameters.
Capabilities capabilities_of(const SmtpReply& ehlo) {
    Capabilities caps;
    for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
        // Upper-casing first makes keyword and mechanism matching case-insensitive, and offers()
        // relies on this by searching for upper-case names.
        std::vector<std::string> parts = words(upper_ascii(ehlo.lines[i]));
        if (parts.empty()) continue;
        // The old form "AUTH=PLAIN LOGIN" names mechanisms too.
        if (parts[0].starts_with("AUTH=")) {
            // Example: "AUTH=PLAIN LOGIN" splits into AUTH=PLAIN and LOGIN, then becomes AUTH,
            // PLAIN, LOGIN, so both mechanisms are recorded.
            parts.insert(parts.begin() + 1, parts[0].substr(5));
            parts[0] = "AUTH";
        }
        if (parts[0] == "STARTTLS") caps.starttls = true;
        if (parts[0] == "SMTPUTF8") caps.smtputf8 = true;
        if (parts[0] == "8BITMIME") caps.eight_bit_mime = true;
        // Repeated AUTH lines add to the list, and duplicates are kept.
        if (parts[0] == "AUTH") caps.auth.insert(caps.auth.end(), parts.begin() + 1, parts.end());
    }
    return caps;
}

bool is_ascii(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The message as DATA carries it: a dot doubled at the start of every line, CR LF before the
// final ".".
std::string dot_stuffed(std::string_view message) {
    std::string out;
    // Reserves one extra byte per 64 for doubled dots, plus five for the longest ending,
    // "\r\n.\r\n".
    out.reserve(message.size() + message.size() / 64 + 5);
    bool line_start = true;
    for (const char c : message) {
        // line_start starts true, so a dot as the very first byte is doubled too; only LF counts
        // as a line end. Example: "a\r\n.b" becomes "a\r\n..b\r\n.\r\n".
        if (line_start && c == '.') out += '.';
        out += c;
        line_start = c == '\n';
    }
    // An empty message gets no CRLF, so DATA carries just the final ".\r\n".
    if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
    out += ".\r\n";
    return out;
}

// A server may quote what it got; the secret pieces of an exchange never reach an error text.
Step without_secrets(Step step, const std::vector<std::string>& secrets) {
    if (step) return step;
    std::string& cause = step.error().cause;
    for (const std::string& secret : secrets) {
        // An empty secret would match at every position, so it is skipped.
        if (secret.empty()) continue;
        for (std::size_t pos = cause.find(secret); pos != std::string::npos; pos = cause.find(secret, pos)) {
            cause.replace(pos, secret.size(), "[redacted]");
        }
    }
    return step;
}

SmtpFailure tls_failure(const ProtoError& error) {
    // A TLS error keeps only its own text, and any other error is formatted whole. The failure is
    // marked not usable, so no QUIT follows.
    const std::string text = error.is<ProtoError::Tls>() ? error.as<ProtoError::Tls>().error.text : fmt_proto_error(error);
    return {SmtpFailure::Kind::Tls, 0, text, false};
}

class Session {
public:
    Session(Connection connection, const SmtpOptions& options) : options_(options) {
        // channel_ is an optional so that start_tls can later replace it in place.
        channel_.emplace(std::move(connection));
    }

    asio::awaitable<Step> run(const core::ServerConfig& smtp, const MailCredentials& credentials,
                              std::string_view from, const std::vector<std::string>& to, std::string_view message) {
        // The greeting must be 220 and is read without sending anything.
        if (auto step = co_await expect(co_await channel_->read_reply(), 220); !step) co_return step;
        if (auto step = co_await hello(); !step) co_return step;
        if (smtp.security == core::Security::start_tls) {
            if (auto step = co_await start_tls(smtp.host); !step) co_return step;
        }
        // Authentication is always attempted; with no matching mechanism the session fails at this
        // step.
        if (auto step = co_await authenticate(credentials); !step) co_return step;
        if (auto step = co_await envelope(from, to, message); !step) co_return step;
        if (auto step = co_await data(message); !step) co_return step;
        // The message is accepted; the end of the session cannot undo that.
        (void)co_await channel_->command("QUIT\r\n");
        channel_->close();
        co_return Step{};
    }

    // After a failure the server still gets its QUIT when the connection can carry it.
    asio::awaitable<void> end_after(const SmtpFailure& failure) {
        // connection_usable comes from the failure: an unusable connection gets no QUIT, but it is
        // closed in every case.
        if (failure.connection_usable) (void)co_await channel_->command("QUIT\r\n");
        channel_->close();
    }

private:
    // A transport failure passes through unchanged; a reply with any code but the expected one
    // becomes an unexpected-reply failure.
    static asio::awaitable<Step> expect(std::expected<SmtpReply, SmtpFailure> reply, int code) {
        if (!reply) co_return std::unexpected(std::move(reply.error()));
        if (reply->code != code) co_return std::unexpected(unexpected_reply(*reply));
        co_return Step{};
    }

    asio::awaitable<Step> hello() {
        auto reply = co_await channel_->command("EHLO " + std::string(client_name) + "\r\n");
        if (!reply) co_return std::unexpected(std::move(reply.error()));
        if (reply->code != 250) co_return std::unexpected(unexpected_reply(*reply));
        capabilities_ = capabilities_of(*reply);
        co_return Step{};
    }

    asio::awaitable<Step> start_tls(const std::string& host) {
        // Checked before anything is sent, so a server without STARTTLS receives no command and
        // the failure text names the cause.
        if (!capabilities_.starttls) {
            co_return std::unexpected(SmtpFailure::internal("STARTTLS is not supported on this server"));
        }
        if (auto step = co_await expect(co_await channel_->command("STARTTLS\r\n"), 220); !step) co_return step;
        // The handshake is bounded by the reply timeout, and the new channel keeps that timeout
        // for its reads.
        auto stream = co_await tls_connect(host, channel_->take_socket_for_tls(), options_.tls, options_.reply_timeout);
        if (!stream) co_return std::unexpected(tls_failure(stream.error()));
        // emplace replaces the plain channel with one over the TLS stream; the plain channel's
        // socket was already taken for the handshake.
        channel_.emplace(Connection(std::move(*stream), options_.reply_timeout));
        // What the server announced before the handshake is forgotten.
        co_return co_await hello();
    }

    asio::awaitable<Step> authenticate(const MailCredentials& credentials) {
        if (const auto* oauth = std::get_if<MailCredentials::OAuth2>(&credentials.value)) {
            // OAuth2 credentials use only XOAUTH2; PLAIN and LOGIN are never tried for them.
            if (!offers("XOAUTH2")) co_return std::unexpected(no_mechanism());
            const std::string response =
                core::base64_encode("user=" + oauth->user + "\x01" "auth=Bearer " + oauth->access_token + "\x01\x01");
            // Both the encoded response and the raw token are scrubbed from any failure text.
            const std::vector<std::string> secrets{response, oauth->access_token};
            co_return without_secrets(co_await single_step_auth("XOAUTH2", response), secrets);
        }
        const auto& password = std::get<MailCredentials::Password>(credentials.value);
        // For a password, PLAIN is preferred over LOGIN. The PLAIN response is an empty
        // authorization identity, then the user and the password, each preceded by a NUL byte.
        if (offers("PLAIN")) {
            const std::string response = core::base64_encode(std::string("\0", 1) + password.user + '\0' + password.password);
            const std::vector<std::string> secrets{response, password.password};
            co_return without_secrets(co_await single_step_auth("PLAIN", response), secrets);
        }
        if (offers("LOGIN")) {
            const std::string user = core::base64_encode(password.user);
            const std::string secret = core::base64_encode(password.password);
            // Only the encoded and the raw password are scrubbed; the encoded user name is not in
            // the list.
            const std::vector<std::string> secrets{secret, password.password};
            co_return without_secrets(co_await login_auth(user, secret), secrets);
        }
        co_return std::unexpected(no_mechanism());
    }

    asio::awaitable<Step> single_step_auth(std::string_view mechanism, const std::string& response) {
        auto reply = co_await channel_->command("AUTH " + std::string(mechanism) + " " + response + "\r\n");
        if (!reply) co_return std::unexpected(std::move(reply.error()));
        // A 334 reply asks for another round, which a single-step mechanism cannot give, so it
        // fails as an internal error.
        if (reply->code == 334) {
            co_return std::unexpected(SmtpFailure::internal("This mechanism does not expect a challenge"));
        }
        if (reply->code != 235) co_return std::unexpected(unexpected_reply(*reply));
        co_return Step{};
    }

    asio::awaitable<Step> login_auth(const std::string& user, const std::string& secret) {
        // Three round trips: AUTH LOGIN, then the user, each answered by 334, then the password,
        // answered by 235.
        if (auto step = co_await expect(co_await channel_->command("AUTH LOGIN\r\n"), 334); !step) co_return step;
        if (auto step = co_await expect(co_await channel_->command(user + "\r\n"), 334); !step) co_return step;
        co_return co_await expect(co_await channel_->command(secret + "\r\n"), 235);
    }

    asio::awaitable<Step> envelope(std::string_view from, const std::vector<std::string>& to, std::string_view message) {
        std::string mail = "MAIL FROM:<" + std::string(from) + ">";
        // A non-ASCII byte in the sender or in any one recipient is enough to require SMTPUTF8.
        const bool unicode_envelope =
            !is_ascii(from) || std::ranges::any_of(to, [](const std::string& address) { return !is_ascii(address); });
        if (unicode_envelope) {
            if (!capabilities_.smtputf8) {
                co_return std::unexpected(
                    SmtpFailure::internal("Envelope contains non-ascii chars but server does not support SMTPUTF8"));
            }
            mail += " SMTPUTF8";
        }
        // The body check is separate: an ASCII envelope with a non-ASCII body needs only 8BITMIME.
        if (!is_ascii(message)) {
            if (!capabilities_.eight_bit_mime) {
                co_return std::unexpected(
                    SmtpFailure::internal("Message contains non-ascii chars but server does not support 8BITMIME"));
            }
            mail += " BODY=8BITMIME";
        }
        if (auto step = co_await expect(co_await channel_->command(mail + "\r\n"), 250); !step) co_return step;
        for (const std::string& recipient : to) {
            auto reply = co_await channel_->command("RCPT TO:<" + recipient + ">\r\n");
            if (!reply) co_return std::unexpected(std::move(reply.error()));
            // 251 is accepted as well as 250; the first recipient refused with any other code ends
            // the session, and later recipients are not sent.
            if (reply->code != 250 && reply->code != 251) co_return std::unexpected(unexpected_reply(*reply));
        }
        co_return Step{};
    }

    asio::awaitable<Step> data(std::string_view message) {
        if (auto step = co_await expect(co_await channel_->command("DATA\r\n"), 354); !step) co_return step;
        // The final dot is part of the written text, so the next reply is the server's verdict on
        // the whole message.
        if (auto written = co_await channel_->write(dot_stuffed(message)); !written) co_return written;
        co_return co_await expect(co_await channel_->read_reply(), 250);
    }

    bool offers(std::string_view mechanism) const {
        return std::ranges::find(capabilities_.auth, mechanism) != capabilities_.auth.end();
    }
    static SmtpFailure no_mechanism() { return SmtpFailure::internal("No compatible authentication mechanism was found"); }

    std::optional<SmtpChannel> channel_;  // replaced by the TLS channel after STARTTLS
    // This is a reference, so the options must outlive the Session; in submit they come from
    // smtp_send's by-value parameter, which lives in its coroutine frame.
    const SmtpOptions& options_;
    Capabilities capabilities_;
};

std::expected<void, ProtoError> check_envelope(std::string_view from, const std::vector<std::string>& to) {
    const auto refused = [](std::string_view address) -> std::optional<ProtoError> {
        auto checked = check_address(address);
        if (checked) return std::nullopt;
        return ProtoError::Build{refused_address_text(address, checked.error())};
    };
    // The sender is checked first, then each recipient in order; the first refused address decides
    // the error.
    if (auto error = refused(from)) return std::unexpected(std::move(*error));
    for (const std::string& address : to) {
        if (auto error = refused(address)) return std::unexpected(std::move(*error));
    }
    // An empty recipient list is checked last, so an invalid sender is reported before a missing
    // destination.
    if (to.empty()) return std::unexpected(ProtoError::Build{"missing destination address, invalid envelope"});
    return {};
}

// The plain or TLS connection the session starts on.
asio::awaitable<std::expected<Connection, SmtpFailure>> open_connection(const core::ServerConfig& smtp,
                                                                         const SmtpOptions& options) {
    auto socket = co_await connect_tcp(smtp.host, smtp.port, options.connect_timeout);
    if (!socket) {
        // Failures of connect_tcp are read as Connect errors; a timeout gets a fixed text, and any
        // other failure keeps its I/O text.
        const IoError& io = socket.error().as<ProtoError::Connect>().error;
        const std::string cause = io.kind == IoErrorKind::TimedOut ? "connection timed out" : io.text;
        co_return std::unexpected(SmtpFailure{SmtpFailure::Kind::Connection, 0, cause, false});
    }
    // Only start_tls begins in plain text. Every other security setting does TLS right after
    // connecting, with the handshake bounded by the reply timeout.
    if (smtp.security == core::Security::start_tls) co_return Connection(std::move(*socket), options.reply_timeout);
    auto stream = co_await tls_connect(smtp.host, std::move(*socket), options.tls, options.reply_timeout);
    if (!stream) co_return std::unexpected(tls_failure(stream.error()));
    co_return Connection(std::move(*stream), options.reply_timeout);
}

// The session proper, on a new connection; the envelope is already checked.
asio::awaitable<std::expected<void, ProtoError>> submit(const core::ServerConfig& smtp, const MailCredentials& credentials,
                                                        std::string_view from, const std::vector<std::string>& to,
                                                        std::string_view message, const SmtpOptions& options) {
    auto connection = co_await open_connection(smtp, options);
    // A connection failure has no session, so no QUIT is attempted.
    if (!connection) co_return std::unexpected(smtp_failure_error(connection.error()));
    const auto session = std::make_unique<Session>(std::move(*connection), options);
    auto result = co_await session->run(smtp, credentials, from, to, message);
    if (result) co_return std::expected<void, ProtoError>{};
    // On failure the session first sends QUIT when it can, and only then is the failure converted.
    co_await session->end_after(result.error());
    co_return std::unexpected(smtp_failure_error(result.error()));
}

}  // namespace

asio::awaitable<std::expected<void, ProtoError>> smtp_send(const core::ServerConfig& smtp,
                                                           const MailCredentials& credentials, std::string_view from,
                                                           const std::vector<std::string>& to,
                                                           std::string_view message, SmtpOptions options) {
    if (auto envelope = check_envelope(from, to); !envelope) co_return envelope;
    // A host that cannot serve as a TLS server name is refused before any connection and reported
    // as a TLS failure, for STARTTLS servers too.
    if (!server_name_for(smtp.host)) {
        co_return std::unexpected(ProtoError::Smtp{smtp_failure_text({SmtpFailure::Kind::Tls, 0, "invalid dns name", false})});
    }
    co_return co_await submit(smtp, credentials, from, to, message, options);
}

}  // namespace ombrelin::proto
