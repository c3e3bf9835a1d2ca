#pragma once
// A private Dovecot IMAP server on loopback for one test: its own configuration, users, mail and
// logs in a temporary folder, two listeners on free high ports (STARTTLS and implicit TLS), a
// server certificate from a TestCa, and no auth penalty after failed logins.

#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::testing {

struct DovecotUser {
    std::string name;
    std::string password;     // no ':' and no line break (passwd-file syntax)
    std::string oauth_token;  // accepted by XOAUTH2 and OAUTHBEARER when not empty
};

// One message to seed: its bytes, its maildir flags ("S" seen, "F" flagged, "R" answered, "D"
// draft, "T" deleted; ASCII order) and its internal date (the file's modification time, which
// the server reports as INTERNALDATE and searches with SINCE; the time of seeding when none).
struct SeedMessage {
    std::string text;
    std::string flags;
    std::optional<std::chrono::system_clock::time_point> internal_date;
};

struct DovecotOptions {
    std::vector<DovecotUser> users = {{"alice", "secret", ""}};
    // Without MOVE the server advertises its usual capabilities minus MOVE (it still executes
    // MOVE when sent; check the rawlog to see what a client used).
    bool advertise_move = true;
    // Without CONDSTORE the server advertises neither CONDSTORE nor QRESYNC (which implies it),
    // so clients never ask for mod-sequences.
    bool advertise_condstore = true;
    // Record every client command under rawlog/<user>/ (see Dovecot::client_commands).
    bool rawlog = false;
    // Raw lines appended to the generated configuration.
    std::string extra_config;
    // Without special-use the same mailboxes exist (Drafts, Sent, Trash, Junk, Archive, All) but
    // none is marked with a special-use attribute and SPECIAL-USE is not advertised, as on servers
    // that name their folders only.
    bool special_use = true;
};

class Dovecot {
public:
    // Starts the server and waits until it greets properly. Throws std::runtime_error on failure.
    explicit Dovecot(const TestCa& ca, DovecotOptions options = {});
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    std::uint16_t starttls_port() const { return starttls_port_; }
    std::uint16_t tls_port() const { return tls_port_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path log_file() const { return dir_ / "dovecot.log"; }
    std::filesystem::path config_file() const { return dir_ / "dovecot.conf"; }

    // The user's maildir root (INBOX); a folder "A/B" lives in <maildir>/.A.B (Maildir++ layout).
    std::filesystem::path maildir(const std::string& user) const;
    std::filesystem::path folder_dir(const std::string& user, const std::string& folder) const;

    // Writes messages straight into a folder's cur/ (creating the folder), one file per message,
    // in order, so that the server gives them ascending UIDs on its next look. Messages added to a
    // folder a client has opened are new mail to it.
    void seed(const std::string& user, const std::string& folder, const std::vector<SeedMessage>& messages) const;
    // The same with one flag suffix for every message and the time of seeding as internal date.
    void seed(const std::string& user, const std::string& folder, const std::vector<std::string>& messages,
              const std::string& flags = "") const;

    // Every line that clients sent while rawlog was on, in order of the sessions' start.
    std::string client_commands(const std::string& user) const;

    // Runs doveadm against this instance, e.g. {"mailbox", "list", "-u", "alice"}.
    std::string doveadm(const std::vector<std::string>& args) const;

    // What the user's mailbox holds now: UID to its flags as the server lists them
    // ("\\Flagged \\Seen Wichtig"), and one header field of each message in UID order.
    std::map<std::uint32_t, std::string> flags(const std::string& user, const std::string& mailbox) const;
    std::vector<std::string> header_field(const std::string& user, const std::string& mailbox,
                                          const std::string& field) const;

private:
    void write_configuration(const DovecotOptions& options);
    void start();
    void stop();

    TempDir dir_;
    std::uint16_t starttls_port_ = 0;
    std::uint16_t tls_port_ = 0;
    ServerCertificate certificate_;
    pid_t master_pid_ = -1;
    uid_t mail_uid_ = 0;
    gid_t mail_gid_ = 0;
};

}  // namespace ombrelin::testing
