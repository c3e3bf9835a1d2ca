/*
 * Plays a scripted IMAP server over a PeerConnection. It sends the greeting, then for each
 * scripted reply reads one client command, records it, calls the optional hook and sends the
 * reply. After the last reply it waits for the client to close. The recorded commands live behind
 * a shared pointer held by both the peer's handler and this object, and commands() joins the peer
 * before returning them.
 */
#include <ombrelin_testing/imap_peer.hpp>

namespace ombrelin::testing {

ImapPeer::ImapPeer(const ServerCertificate& certificate, std::string greeting, Lines replies, bool implicit_tls,
                   Hook before_reply)
    : commands_(std::make_shared<Lines>()),
      peer_(
          [commands = commands_, greeting = std::move(greeting), replies = std::move(replies),
           before_reply = std::move(before_reply)](PeerConnection& c) {
              // The greeting "CLOSE" closes the connection without sending anything.
              if (greeting == "CLOSE") return c.close();
              c.send(greeting);
              std::string tag;
              for (const auto& reply : replies) {
                  auto line = c.read_line();
                  // Lines of a SASL exchange carry no tag: they answer the last command.
                  std::string command = line;
                  // The tag is taken only from a line that starts with 'a' and has a space. Other
                  // lines keep the previous tag and are recorded whole.
                  if (auto blank = line.find(' '); blank != std::string::npos && line.starts_with('a')) {
                      tag = line.substr(0, blank);
                      command = line.substr(blank + 1);
                  }
                  bool refuse = reply.starts_with("REFUSE");
                  // While the command ends in a literal such as "{5}\r\n", the peer sends a
                  // continuation, reads the 5 bytes, then reads the rest of the line. A REFUSE
                  // reply skips this so the client's literal is never invited.
                  for (auto open = command.rfind('{');
                       !refuse && open != std::string::npos && command.ends_with("}\r\n"); open = command.rfind('{')) {
                      c.send("+ go\r\n");
                      command += c.read_exact(std::stoul(command.substr(open + 1)));
                      command += c.read_line();
                  }
                  commands->push_back(command);
                  if (before_reply) before_reply(command);
                  bool upgrade = reply.starts_with("STARTTLS");
                  // Strips the 8-character "STARTTLS" or 6-character "REFUSE" prefix and sends the
                  // rest.
                  std::string text = upgrade ? reply.substr(8) : refuse ? reply.substr(6) : reply;
                  // A "$ " at the start of the reply or after any CRLF gets the current tag: "$ OK
                  // done" with tag "a3" becomes "a3 OK done".
                  if (text.starts_with("$ ")) text.replace(0, 1, tag);
                  for (auto at = text.find("\r\n$ "); at != std::string::npos; at = text.find("\r\n$ ", at + 2)) {
                      text.replace(at + 2, 1, tag);
                  }
                  if (upgrade) {
                      c.send(text);
                      c.start_tls();
                  } else if (text == "CLOSE") {
                      return c.close();
                  } else if (text != "SILENT") {
                      c.send(text);
                  }
              }
              c.wait_for_close();
          },
          {.certificate = certificate, .implicit_tls = implicit_tls, .tls_1_1_only = false,
           .read_timeout = std::chrono::milliseconds(5000)}) {}

const ImapPeer::Lines& ImapPeer::commands() {
    // Joining waits for the scripted session to finish, so the list is complete and no longer
    // written to when it is read.
    peer_.join();
    return *commands_;
}

}  // namespace ombrelin::testing
