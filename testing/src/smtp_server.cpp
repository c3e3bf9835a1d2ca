/*
 * Starts a Python SMTP test server as a child process on a loopback port and reads back the mail
 * it recorded. The constructor issues one certificate from the test CA. It then launches the
 * script with port, mode, certificate, key and a records path inside its temporary directory, and
 * waits for the child's log to report readiness, retrying on a new port up to five times.
 * received() parses that records file, one JSON object per line, decoding each hex payload into
 * raw bytes.
 */
#include "ombrelin_testing/smtp_server.hpp"

#include "ombrelin_testing/free_port.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ombrelin::testing {

namespace {

using namespace std::chrono_literals;

// Checks every 20 ms and returns false as soon as the child has exited, so a crashed start is
// retried at once; the 15 s limit counts sleeps only, not the file reads.
bool wait_until_ready(ChildProcess& child, const std::filesystem::path& log) {
    for (auto waited = 0ms; waited < 15s; waited += 20ms) {
        if (std::filesystem::exists(log) && read_file(log).find("ready") != std::string::npos) return true;
        if (!child.running()) return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

SmtpServer::SmtpServer(const TestCa& ca, SmtpMode mode, std::vector<std::string> excluded,
                       std::vector<SmtpAnswer> answers) {
    const ServerCertificate certificate = ca.issue();
    // A free port can be taken by someone else before the server binds it: try a few.
    for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
        port_ = free_loopback_port();
        std::vector<std::string> argv{"/usr/bin/python3",
                                      OMBRELIN_SMTP_TEST_SERVER,
                                      std::to_string(port_),
                                      mode == SmtpMode::tls ? "tls" : "start_tls",
                                      certificate.certificate.string(),
                                      certificate.key.string(),
                                      (dir_.path() / "records").string()};
        for (const std::string& mechanism : excluded) {
            argv.push_back("--exclude");
            argv.push_back(mechanism);
        }
        for (const SmtpAnswer& answer : answers) argv.insert(argv.end(), {"--answer", answer.stage, answer.reply});
        // Each attempt logs to its own file, so a ready line left by an earlier, failed child
        // cannot make a later one look started.
        const auto log = dir_.path() / ("server-" + std::to_string(attempt) + ".log");
        ProcessOptions process_options;
        process_options.output = log;
        ChildProcess child(argv, process_options);
        if (wait_until_ready(child, log)) server_.emplace(std::move(child));
    }
    if (!server_) throw std::runtime_error("the SMTP test server did not start");
}

std::vector<ReceivedMail> SmtpServer::received() const {
    std::vector<ReceivedMail> out;
    if (!std::filesystem::exists(dir_.path() / "records")) return out;
    std::istringstream lines(read_file(dir_.path() / "records"));
    for (std::string line; std::getline(lines, line);) {
        const auto record = nlohmann::json::parse(line);
        std::string data;
        const std::string hex = record.at("data");
        // Reads two hex digits per byte, e.g. "0a41" gives a newline then 'A'; a trailing odd
        // digit is dropped by the i + 1 bound.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            data += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        out.push_back({record.at("mail_from"), record.at("mail_options"), record.at("rcpt_tos"), data});
    }
    return out;
}

}  // namespace ombrelin::testing
