/*
 * Runs a private Dovecot IMAP server for tests inside its own temporary folder. The constructor
 * writes the user and token files, picks two loopback ports, writes a configuration for them and
 * starts the daemon, trying again with new ports up to three times in all. `start` waits for the
 * master's pid file and a real greeting, and `stop` kills the master's process group. Seeding
 * writes Maildir files directly and hands them to the system user "mail". The queries run
 * `doveadm` against the same configuration file, and `client_commands` reads the raw logs of what
 * clients sent.
 */
#include <ombrelin_testing/dovecot.hpp>

#include <ombrelin_testing/free_port.hpp>
#include <ombrelin_testing/process.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ombrelin::testing {
namespace {

using namespace std::chrono_literals;

// Dovecot 2.3's own capability list after login (2.3 cannot subtract a single capability, so a
// server without some of them gets the whole list without those).
constexpr const char* full_capabilities =
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
    "THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE UIDPLUS "
    "LIST-EXTENDED I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH "
    "LIST-STATUS BINARY MOVE SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE";

// Splits the full list on whitespace and joins the words that remain with single spaces. Words are
// matched whole, so leaving out "MOVE" keeps "MULTIAPPEND".
std::string capabilities_without(const std::vector<std::string>& left_out) {
    std::string kept;
    std::istringstream words(full_capabilities);
    std::string word;
    while (words >> word) {
        if (std::find(left_out.begin(), left_out.end(), word) != left_out.end()) continue;
        if (!kept.empty()) kept += ' ';
        kept += word;
    }
    return kept;
}

// The results of `chown` are ignored. When `root` is not a directory, only `root` itself changes
// owner.
void chown_tree(const std::filesystem::path& root, uid_t uid, gid_t gid) {
    ::chown(root.c_str(), uid, gid);
    if (!std::filesystem::is_directory(root)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ::chown(entry.path().c_str(), uid, gid);
    }
}

// `create_directories` may also create missing parents, but only `dir` itself is given to the mail
// user.
void make_mail_dir(const std::filesystem::path& dir, uid_t uid, gid_t gid) {
    std::filesystem::create_directories(dir);
    ::chown(dir.c_str(), uid, gid);
}

// The process counts as gone when its /proc entry cannot be opened, or when its state is Z (a
// zombie). The state is the character two past the last ')', because the command name in
// parentheses may itself contain spaces or ')'. For "812 (dovecot) Z ...", the ')' is at index 12
// and content[14] is 'Z'.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content;
    std::getline(stat, content);
    auto close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

// Connects to the plain listener and waits for a greeting that is not the interim "Waiting for
// authentication process" line, so that tests see the real one.
bool warm_up(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    bool greeted = false;
    // Polls in 100 ms slices for up to 10 s. A read that returns 0 or fails ends the wait with no
    // greeting.
    while (!greeted && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) continue;
        char buffer[512];
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        // Only complete CRLF lines are checked, and a partial line stays in `received` until the
        // rest of it arrives. Any complete line without the interim text counts as the greeting.
        while ((end = received.find("\r\n")) != std::string::npos) {
            auto line = received.substr(0, end);
            received.erase(0, end + 2);
            if (line.find("Waiting for authentication") == std::string::npos) greeted = true;
        }
    }
    if (greeted) {
        // `sizeof logout - 1` leaves out the terminating NUL. Logging out before closing ends the
        // session on the client's side.
        const char logout[] = "w LOGOUT\r\n";
        [[maybe_unused]] auto sent = ::write(fd, logout, sizeof logout - 1);
    }
    ::close(fd);
    return greeted;
}

// Maildir++ naming: a leading dot, with each '/' turned into '.', so "Work/Reports" becomes
// ".Work.Reports".
std::string maildir_folder_name(const std::string& folder) {
    std::string name = ".";
    for (char c : folder) name += c == '/' ? '.' : c;
    return name;
}

}  // namespace

Dovecot::Dovecot(const TestCa& ca, DovecotOptions options) : dir_("ombrelin-dovecot"), certificate_(ca.issue()) {
    // Needs the system user "mail". The configuration runs mail processes as that user, so it owns
    // the mail and rawlog folders.
    auto* mail = ::getpwnam("mail");
    if (mail == nullptr) throw std::runtime_error("no user 'mail'");
    mail_uid_ = mail->pw_uid;
    mail_gid_ = mail->pw_gid;
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "state");
    make_mail_dir(dir_ / "mail", mail_uid_, mail_gid_);
    make_mail_dir(dir_ / "rawlog", mail_uid_, mail_gid_);
    std::string users;
    std::string tokens;
    for (const auto& user : options.users) {
        // Lines are in passwd-file form "name:{PLAIN}secret". Only users with a non-empty token
        // get a line in the token file.
        users += user.name + ":{PLAIN}" + user.password + "\n";
        if (!user.oauth_token.empty()) tokens += user.name + ":{PLAIN}" + user.oauth_token + "\n";
        make_mail_dir(dir_ / "rawlog" / user.name, mail_uid_, mail_gid_);
    }
    // Only TLS connections find the password files (see the passdb comment in the configuration).
    write_file(dir_ / "users.TLS", users);
    write_file(dir_ / "tokens.TLS", tokens);
    // The files are readable by all, so auth processes running as another user can read them.
    std::filesystem::permissions(dir_ / "users.TLS", std::filesystem::perms(0644));
    std::filesystem::permissions(dir_ / "tokens.TLS", std::filesystem::perms(0644));

    // Attempts 0 to 2, each with fresh ports, because another process may take a port between
    // `free_loopback_port` and the bind. After a failure, `stop` ends any half-started daemon.
    // Removing master.pid then keeps the next `start` from reading a stale pid. The third failure
    // is rethrown.
    for (int attempt = 0;; ++attempt) {
        starttls_port_ = free_loopback_port();
        tls_port_ = free_loopback_port();
        write_configuration(options);
        try {
            start();
            return;
        } catch (const std::exception&) {
            stop();
            std::error_code ignored;
            std::filesystem::remove(dir_ / "run" / "master.pid", ignored);
            if (attempt == 2) throw;
        }
    }
}

Dovecot::~Dovecot() { stop(); }

void Dovecot::write_configuration(const DovecotOptions& options) {
    // A process-wide counter, so the pid and counter together give every written configuration,
    // retries included, a different `instance_name`.
    static std::atomic<int> instance{0};
    auto dir = dir_.path().string();
    std::string config;
    config += "protocols = imap\n";
    config += "listen = 127.0.0.1\n";
    config += "base_dir = " + dir + "/run\n";
    config += "state_dir = " + dir + "/state\n";
    config += "instance_name = ombrelin-" + std::to_string(::getpid()) + "-" + std::to_string(instance++) + "\n";
    config += "log_path = " + dir + "/dovecot.log\n";
    config += "ssl = required\n";
    config += "ssl_cert = <" + certificate_.certificate.string() + "\n";
    config += "ssl_key = <" + certificate_.key.string() + "\n";
    config += "ssl_min_protocol = TLSv1.2\n";
    config += "auth_mechanisms = plain login xoauth2 oauthbearer\n";
    config += "auth_failure_delay = 0\n";
    config += "mail_uid = mail\nmail_gid = mail\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n";
    config += "mail_location = maildir:~/Maildir\n";
    // %{secured} is "TLS" only on TLS connections: a login sent before TLS finds no file.
    config += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir +
              "/users.%{secured}\n  mechanisms = plain login\n}\n";
    config += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir +
              "/tokens.%{secured}\n  mechanisms = xoauth2 oauthbearer\n}\n";
    config += "userdb {\n  driver = static\n  args = allow_all_users=yes uid=mail gid=mail home=" + dir + "/mail/%u\n}\n";
    config += "namespace inbox {\n  inbox = yes\n  separator = /\n";
    // Six special folders, each auto-subscribed. Their special-use flag is written only when
    // `options.special_use` is set.
    for (auto [name, use] : {std::pair{"Drafts", "\\Drafts"}, {"Sent", "\\Sent"}, {"Trash", "\\Trash"},
                             {"Junk", "\\Junk"}, {"Archive", "\\Archive"}, {"All", "\\All"}}) {
        const std::string marked = options.special_use ? std::string("    special_use = ") + use + "\n" : "";
        config += std::string("  mailbox ") + name + " {\n" + marked + "    auto = subscribe\n  }\n";
    }
    config += "}\n";
    config += "service imap-login {\n";
    // The "imap" listener is plain, for STARTTLS, and "imaps" speaks TLS from the start. Both use
    // the ports chosen for this attempt.
    config += "  inet_listener imap {\n    address = 127.0.0.1\n    port = " + std::to_string(starttls_port_) + "\n  }\n";
    config += "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " + std::to_string(tls_port_) +
              "\n    ssl = yes\n  }\n}\n";
    config += "protocol imap {\n";
    // Logs go to one folder per user; the constructor creates these folders, and `client_commands`
    // reads them.
    if (options.rawlog) config += "  rawlog_dir = " + dir + "/rawlog/%u\n";
    std::vector<std::string> left_out;
    if (!options.advertise_move) left_out.push_back("MOVE");
    if (!options.advertise_condstore) left_out.insert(left_out.end(), {"CONDSTORE", "QRESYNC"});
    if (!options.special_use) left_out.push_back("SPECIAL-USE");
    // `imap_capability` is written only when something is left out, so otherwise the server
    // announces its own list.
    if (!left_out.empty()) config += "  imap_capability = " + capabilities_without(left_out) + "\n";
    config += "}\n";
    // Appended last, so it comes after everything written above.
    config += options.extra_config;
    write_file(config_file(), config);
}

void Dovecot::start() {
    // The launcher must exit with status 0. A timeout gives no status, which also fails. Its
    // output goes to start.log for the error message.
    ChildProcess launcher({"dovecot", "-c", config_file().string()}, {.environment = {}, .output = dir_ / "start.log", .working_dir = {}});
    auto status = launcher.wait_for(20s);
    if (status != 0) throw std::runtime_error("dovecot did not start: " + read_file(dir_ / "start.log"));
    // The launcher may exit before the daemon has written its pid.
    auto pid_file = dir_ / "run" / "master.pid";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string pid_text;
    // The pid counts only once the file holds a newline, so a partly written file is never parsed.
    // `stol` stops at that newline.
    while ((pid_text = std::filesystem::exists(pid_file) ? read_file(pid_file) : "").find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("dovecot wrote no pid");
        std::this_thread::sleep_for(2ms);
    }
    master_pid_ = static_cast<pid_t>(std::stol(pid_text));
    // The penalty after a failed login would slow every later test that fails one on purpose.
    std::error_code ignored;
    std::filesystem::remove(dir_ / "run" / "anvil-auth-penalty", ignored);
    // Checks the plain port, which greets without TLS.
    if (!warm_up(starttls_port_)) {
        throw std::runtime_error("dovecot does not greet: " + read_file(log_file()));
    }
}

void Dovecot::stop() {
    // A pid of zero or less means never started or already stopped, so a repeated `stop` (and the
    // destructor after a failed start) does nothing.
    if (master_pid_ <= 0) return;
    // The master leads its own process group: end it with all its children at once.
    ::kill(-master_pid_, SIGKILL);
    ::kill(master_pid_, SIGKILL);
    // Waits up to 10 s for the master to disappear or become a zombie. The pid is reset even if it
    // has not.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!process_gone(master_pid_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    master_pid_ = -1;
}

std::filesystem::path Dovecot::maildir(const std::string& user) const { return dir_ / "mail" / user / "Maildir"; }

std::filesystem::path Dovecot::folder_dir(const std::string& user, const std::string& folder) const {
    // INBOX is the Maildir root itself, and other folders are dot-named subfolders of it.
    if (folder == "INBOX") return maildir(user);
    return maildir(user) / maildir_folder_name(folder);
}

void Dovecot::seed(const std::string& user, const std::string& folder, const std::vector<SeedMessage>& messages) const {
    auto dir = folder_dir(user, folder);
    for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
    // Names sort in seeding order across calls, so UIDs follow the order of seeding.
    static std::atomic<std::size_t> sequence{0};
    char name[96];
    for (const SeedMessage& message : messages) {
        // `sequence` is shared by all servers in the process. Its value plus 1000000000 fills ten
        // digits, so names sort in numeric order. Number 5 gives
        // "1000000005.M5P1.ombrelin,S=<size>:2,<flags>". The flags follow ":2,", and the files go
        // straight into cur.
        auto number = sequence++;
        std::snprintf(name, sizeof name, "%010zu.M%zuP1.ombrelin,S=%zu:2,%s", 1000000000 + number, number,
                      message.text.size(), message.flags.c_str());
        const auto file = dir / "cur" / name;
        write_file(file, message.text);
        // The internal date becomes the file's modification time.
        if (message.internal_date) {
            std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(*message.internal_date));
        }
    }
    // The files were written by the test process, so the whole mail tree is handed to the mail
    // user after each seeding.
    chown_tree(dir_ / "mail", mail_uid_, mail_gid_);
}

void Dovecot::seed(const std::string& user, const std::string& folder, const std::vector<std::string>& messages,
                   const std::string& flags) const {
    std::vector<SeedMessage> seeded;
    seeded.reserve(messages.size());
    // Every message gets the same flags and no internal date.
    for (const std::string& text : messages) seeded.push_back({text, flags, std::nullopt});
    seed(user, folder, seeded);
}

std::string Dovecot::client_commands(const std::string& user) const {
    std::vector<std::filesystem::path> logs;
    // Throws when the user has no rawlog folder; the constructor makes one only for users in the
    // options.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "rawlog" / user)) {
        if (entry.path().extension() == ".in") logs.push_back(entry.path());
    }
    // Only ".in" files are read, in path order, concatenated into one text.
    std::sort(logs.begin(), logs.end());
    std::string all;
    for (const auto& log : logs) all += read_file(log);
    return all;
}

std::string Dovecot::doveadm(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"doveadm", "-c", config_file().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Uses the same configuration file as the running server. A non-zero exit throws with the
    // tool's output.
    auto result = run_process(argv);
    if (result.exit_code != 0) throw std::runtime_error("doveadm failed: " + result.output);
    return result.output;
}

namespace {

// The lines of doveadm's tab-separated output after its header line.
std::vector<std::string> tab_rows(const std::string& output) {
    std::istringstream lines(output);
    std::vector<std::string> rows;
    std::string line;
    // The first line is dropped as the header. Empty output gives no rows.
    std::getline(lines, line);
    while (std::getline(lines, line)) rows.push_back(line);
    return rows;
}

}  // namespace

std::map<std::uint32_t, std::string> Dovecot::flags(const std::string& user, const std::string& mailbox) const {
    std::map<std::uint32_t, std::string> found;
    // Each row is the UID, a tab and the flags text; "3" followed by a tab and the flags stores
    // those flags under key 3. Rows without a tab are skipped.
    for (const std::string& row : tab_rows(doveadm({"-f", "tab", "fetch", "-u", user, "uid flags", "mailbox", mailbox, "all"}))) {
        const auto tab = row.find('\t');
        if (tab != std::string::npos) found[static_cast<std::uint32_t>(std::stoul(row.substr(0, tab)))] = row.substr(tab + 1);
    }
    return found;
}

std::vector<std::string> Dovecot::header_field(const std::string& user, const std::string& mailbox,
                                               const std::string& field) const {
    // Gives one row per message with the field as doveadm prints it, unparsed.
    return tab_rows(doveadm({"-f", "tab", "fetch", "-u", user, "hdr." + field, "mailbox", mailbox, "all"}));
}

}  // namespace ombrelin::testing
