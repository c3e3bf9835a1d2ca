#pragma once
// A scripted IMAP server for one connection: the greeting, then for each command line of the
// client the next reply, with "$" at the start of a line standing for the command's tag. Each
// literal the command announces gets "+ go" and is read with the rest of the command; a reply
// starting with "REFUSE" is sent in place of the first "+ go". "STARTTLS" as a reply upgrades the
// connection after sending nothing else; "CLOSE" closes it; "SILENT" sends nothing. Records
// every command without its tag, literals included. An optional hook sees each command before
// its reply goes out, for a test that acts at that moment.

#include <ombrelin_testing/scripted_peer.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrelin::testing {

class ImapPeer {
public:
    using Lines = std::vector<std::string>;
    // Runs on the peer's thread with the command as recorded.
    using Hook = std::function<void(const std::string& command)>;

    ImapPeer(const ServerCertificate& certificate, std::string greeting, Lines replies, bool implicit_tls = true,
             Hook before_reply = {});

    std::uint16_t port() const { return peer_.port(); }
    // Waits for the script's end.
    const Lines& commands();
    const std::string& received() { return peer_.received(); }

private:
    std::shared_ptr<Lines> commands_;
    ScriptedPeer peer_;
};

}  // namespace ombrelin::testing
