// The servers of the end-to-end tests, for test scripts that cannot link the C++ fixtures:
//
//   e2e_servers SETUP.json
//
// starts a throwaway certificate authority and a private Dovecot with the users of SETUP, seeds
// their folders, optionally starts a private D-Bus session with an unlocked gnome-keyring, prints
// one JSON line with what a test needs to reach them, and stops everything when its standard
// input closes (or on SIGTERM / SIGINT). SETUP:
//
//   { "users": [{ "name": "anna", "password": "…", "oauth_token": "…" (optional) }],
//     "mail": [{ "user": "anna", "folder": "Projekte/2024",
//                "messages": [{ "text": "<RFC 5322 message>", "flags": "S", "internal_date": 1700000000 }] }],
//     "keyring": true,
//     "smtp": "start_tls" or "tls",
//     "token_endpoint": true,
//     "pim": { "google": DATA, "graph": DATA } }
//
// A folder listed with no messages is created empty. "smtp" starts aiosmtpd (user alice, password
// "secret"), recording every message; "token_endpoint" starts an HTTPS server standing in for the
// providers' OAuth token endpoints. "pim" serves each DATA ({ "owner": "<address>", "calendars":
// [...], "events": { "<calendar id>": [...] }, "contacts": [...] }, the provider's own JSON) with the
// Google or Graph fake. The printed line:
//
//   { "imap_tls_port": …, "imap_starttls_port": …, "ca_file": "…", "dovecot_config": "…",
//     "dbus_address": "…" (with "keyring"), "smtp_port": … (with "smtp"),
//     "token_url": "https://127.0.0.1:…" (with "token_endpoint"),
//     "google_origin", "graph_origin": "https://127.0.0.1:…" (with "pim") }
//
// `doveadm -c <dovecot_config> …` inspects the server's mailboxes. While it runs, each line on
// standard input is one command, answered by one JSON line:
//
//   { "token_answer": { "status": "200 OK", "body": { … } } }  the token endpoint's answer from now on
//   { "token_requests": true }   → { "requests": [{ "method", "target", "headers", "body" }] }
//   { "smtp_received": true }    → { "received": [{ "mail_from", "rcpt_tos", "data_hex" }] }
//   { "pim_refuse": { "provider": "google" or "graph", "status": 403, "message": "…", "method": "POST" (optional) } }
//                                refuses every request (of that method) with the provider's error body
//   { "pim_accept": "google" }   serves again
//   { "pim_served": "google" }   → { "served": { "calendars", "events", "contacts" } } as they stand
//   { "pim_requests": "google" } → { "requests": [...] } as for the token endpoint
#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/fake_https_server.hpp>
#include <ombrelin_testing/fake_web_apis.hpp>
#include <ombrelin_testing/process.hpp>
#include <ombrelin_testing/smtp_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ombrelin::testing;
using Json = nlohmann::json;

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// SIGTERM and SIGINT interrupt the wait below instead of ending the process, so the servers'
// destructors run; without SA_RESTART the blocked read returns with EINTR.
void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Answers each command line until the input ends (see the top of this file).
template <typename Answer>
void serve_commands(Answer answer) {
    std::string pending;
    char buffer[4096];
    while (stop_requested == 0) {
        const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) return;
        if (got < 0) continue;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.empty()) continue;
            const Json command = Json::parse(line, nullptr, false);
            const Json answered = command.is_object() ? answer(command) : Json{{"error", "not a JSON object"}};
            std::cout << answered.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
        }
    }
}

// Message bytes as hexadecimal, as aiosmtpd's records keep them: JSON text must be UTF-8.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        out += digits[static_cast<std::uint8_t>(byte) >> 4];
        out += digits[static_cast<std::uint8_t>(byte) & 15];
    }
    return out;
}

Json received_mail(const SmtpServer* smtp) {
    Json received = Json::array();
    if (smtp == nullptr) return received;
    for (const auto& mail : smtp->received()) {
        received.push_back({{"mail_from", mail.mail_from}, {"rcpt_tos", mail.rcpt_tos}, {"data_hex", hex(mail.data)}});
    }
    return received;
}

Json recorded(const std::vector<RecordedRequest>& recorded_requests) {
    Json requests = Json::array();
    for (const auto& request : recorded_requests) {
        requests.push_back(
            {{"method", request.method}, {"target", request.target}, {"headers", request.headers}, {"body", request.body}});
    }
    return requests;
}

SeedMessage seed_message(const Json& message) {
    SeedMessage seeded{message.at("text").get<std::string>(), message.value("flags", std::string()), std::nullopt};
    if (message.contains("internal_date")) {
        seeded.internal_date = std::chrono::system_clock::time_point(
            std::chrono::seconds(message.at("internal_date").get<std::int64_t>()));
    }
    return seeded;
}

DovecotOptions dovecot_options(const Json& setup) {
    DovecotOptions options;
    options.users.clear();
    for (const auto& user : setup.at("users")) {
        options.users.push_back({user.at("name").get<std::string>(), user.at("password").get<std::string>(),
                                 user.value("oauth_token", std::string())});
    }
    return options;
}

void seed_mail(const Dovecot& dovecot, const Json& setup) {
    if (!setup.contains("mail")) return;
    for (const auto& folder : setup.at("mail")) {
        std::vector<SeedMessage> messages;
        for (const auto& message : folder.value("messages", Json::array())) messages.push_back(seed_message(message));
        dovecot.seed(folder.at("user").get<std::string>(), folder.at("folder").get<std::string>(), messages);
    }
}

ProviderData provider_data(const Json& data) {
    ProviderData read{data.at("owner").get<std::string>(), {}, {}, {}};
    for (const auto& calendar : data.value("calendars", Json::array())) read.calendars.push_back(calendar.dump());
    const Json events_by_calendar = data.value("events", Json::object());
    for (const auto& [calendar, events] : events_by_calendar.items()) {
        std::vector<std::string> texts;
        for (const auto& event : events) texts.push_back(event.dump());
        read.events.emplace_back(calendar, std::move(texts));
    }
    for (const auto& contact : data.value("contacts", Json::array())) read.contacts.push_back(contact.dump());
    return read;
}

// The Google and Graph fakes of the "pim" setup and the commands that steer them.
struct PimFakes {
    std::unique_ptr<FakeGoogle> google;
    std::unique_ptr<FakeGraph> graph;

    PimFakes(const TestCa& ca, const Json& setup) {
        if (!setup.contains("pim")) return;
        const Json& pim = setup.at("pim");
        if (pim.contains("google")) {
            google = std::make_unique<FakeGoogle>(ca.issue());
            google->serve(provider_data(pim.at("google")));
        }
        if (pim.contains("graph")) {
            graph = std::make_unique<FakeGraph>(ca.issue());
            graph->serve(provider_data(pim.at("graph")));
        }
    }

    void add_origins(Json& ready) const {
        if (google) ready["google_origin"] = google->origin();
        if (graph) ready["graph_origin"] = graph->origin();
    }

    FakeWebApi* named(const Json& name) const {
        if (name == "google") return google.get();
        if (name == "graph") return graph.get();
        return nullptr;
    }

    std::optional<Json> answer(const Json& command) const {
        if (command.contains("pim_refuse")) {
            const Json& refusal = command.at("pim_refuse");
            FakeWebApi* fake = named(refusal.at("provider"));
            if (fake == nullptr) return Json{{"error", "no such fake"}};
            fake->refuse_all(refusal.at("status").get<int>(), refusal.at("message").get<std::string>(),
                             refusal.value("method", std::string()));
            return Json{{"ok", true}};
        }
        for (const char* key : {"pim_accept", "pim_served", "pim_requests"}) {
            if (!command.contains(key)) continue;
            FakeWebApi* fake = named(command.at(key));
            if (fake == nullptr) return Json{{"error", "no such fake"}};
            if (std::string_view(key) == "pim_accept") {
                fake->accept_all();
                return Json{{"ok", true}};
            }
            if (std::string_view(key) == "pim_served") return Json{{"served", Json::parse(fake->served())}};
            return Json{{"requests", recorded(fake->requests())}};
        }
        return std::nullopt;
    }
};

// A session bus of its own (no service files, so nothing is started on demand: a name has an
// owner only when a test started it) with gnome-keyring's Secret Service, its login collection
// unlocked.
class Keyring {
public:
    Keyring() : dir_("ombrelin-e2e-keyring") {
        address_ = "unix:path=" + (dir_ / "bus").string();
        write_file(dir_ / "bus.conf",
                   "<busconfig><type>session</type><listen>" + address_ +
                       "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        bus_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                              "--config-file=" + (dir_ / "bus.conf").string()},
                     ProcessOptions{{}, dir_ / "bus.log", {}});
        wait_until("the session bus", [&] { return call_bus("GetId").exit_code == 0; });
        write_file(dir_ / "password", "e2e-login-password");
        for (const char* sub : {"home", "runtime", "data"}) std::filesystem::create_directories(dir_ / sub);
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        keyring_.emplace(std::vector<std::string>{"sh", "-c",
                                                  "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                                                      (dir_ / "password").string()},
                         ProcessOptions{environment(), dir_ / "keyring.log", {}});
        wait_until("gnome-keyring", [&] {
            return call_bus("NameHasOwner", "org.freedesktop.secrets").output.find("true") != std::string::npos;
        });
    }

    const std::string& address() const { return address_; }

private:
    std::vector<std::string> environment() const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + (dir_ / "home").string(),
                "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "XDG_DATA_HOME=" + (dir_ / "data").string()};
    }

    RunResult call_bus(const std::string& method, const std::string& argument = "") const {
        std::vector<std::string> argv{"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus",
                                      "--object-path", "/org/freedesktop/DBus", "--method",
                                      "org.freedesktop.DBus." + method};
        if (!argument.empty()) argv.push_back(argument);
        return run_process(argv);
    }

    template <typename Ready>
    void wait_until(const std::string& what, Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(what + " did not start: " + read_file(dir_ / "bus.log") +
                                         (std::filesystem::exists(dir_ / "keyring.log") ? read_file(dir_ / "keyring.log") : ""));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    TempDir dir_;
    std::string address_;
    std::optional<ChildProcess> bus_;
    std::optional<ChildProcess> keyring_;
};

int run(const std::string& setup_file) {
    const Json setup = Json::parse(read_file(setup_file));
    TempDir ca_dir("ombrelin-e2e-ca");
    TestCa ca(ca_dir.path());
    Dovecot dovecot(ca, dovecot_options(setup));
    seed_mail(dovecot, setup);
    std::unique_ptr<Keyring> keyring;
    if (setup.value("keyring", false)) keyring = std::make_unique<Keyring>();
    std::unique_ptr<SmtpServer> smtp;
    if (setup.contains("smtp")) {
        smtp = std::make_unique<SmtpServer>(ca, setup.at("smtp") == "tls" ? SmtpMode::tls : SmtpMode::start_tls);
    }
    std::unique_ptr<FakeHttpsServer> token_endpoint;
    if (setup.value("token_endpoint", false)) {
        token_endpoint = std::make_unique<FakeHttpsServer>(ca.issue());
        token_endpoint->set_answer({http_answer("400 Bad Request", R"({"error":"invalid_grant"})")});
    }

    const PimFakes pim(ca, setup);

    Json ready{{"imap_tls_port", dovecot.tls_port()},
               {"imap_starttls_port", dovecot.starttls_port()},
               {"ca_file", ca.certificate().string()},
               {"dovecot_config", dovecot.config_file().string()}};
    if (keyring) ready["dbus_address"] = keyring->address();
    if (smtp) ready["smtp_port"] = smtp->port();
    if (token_endpoint) ready["token_url"] = token_endpoint->base_url();
    pim.add_origins(ready);
    std::cout << ready.dump() << std::endl;

    serve_commands([&](const Json& command) -> Json {
        if (command.contains("token_answer") && token_endpoint) {
            const Json& answer = command.at("token_answer");
            token_endpoint->set_answer({http_answer(answer.at("status").get<std::string>(), answer.at("body").dump())});
            return {{"ok", true}};
        }
        if (command.contains("token_requests")) {
            return {{"requests", token_endpoint ? recorded(token_endpoint->requests()) : Json::array()}};
        }
        if (command.contains("smtp_received")) return {{"received", received_mail(smtp.get())}};
        if (auto answered = pim.answer(command)) return *answered;
        return {{"error", "unknown command"}};
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: e2e_servers SETUP.json\n";
        return 2;
    }
    install_stop_handlers();
    try {
        return run(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "e2e_servers: " << error.what() << '\n';
        return 1;
    }
}
