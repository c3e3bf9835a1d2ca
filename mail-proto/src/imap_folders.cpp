/*
 * Turns the server's LIST replies into the account's folder listings, selects mailboxes, and
 * records on the session which mailbox is selected. list_mailboxes runs LIST and maps each entry
 * with map_list_entry, which keeps the raw path, a decoded display name, whether the folder is
 * selectable and a role taken from special-use attributes through attribute_names. Only when no
 * entry carries a special-use attribute does it fall back to give_roles_by_name, which guesses
 * roles from conventional folder names. select_mailbox issues SELECT, gathers counts and response
 * codes into a MailboxStatus and stores the mailbox in session.selected. ensure_selected reads
 * that field to skip a SELECT when the mailbox is already open.
 */
#include <mail_proto/imap_folders.hpp>

#include "imap_client.hpp"

#include <mail_proto/imap_command.hpp>
#include <mail_proto/utf7.hpp>

#include <mail_core/unicode.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace ombrelin::proto {

namespace asio = boost::asio;
using imap::NameAttribute;

namespace {

// Folds only ASCII letters, so "inbox" and "Inbox" equal "INBOX". Bytes of 0x80 and above must
// match exactly, and strings of different lengths are never equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

// Returns the part after the last delimiter, so "Work/Projects" with "/" gives "Projects". With no
// delimiter, an empty one, or one that does not occur, the whole decoded name is returned.
std::string display_name(const std::string& decoded, const std::optional<std::string>& delimiter) {
    if (!delimiter || delimiter->empty()) return decoded;
    auto last = decoded.rfind(*delimiter);
    if (last == std::string::npos) return decoded;
    return decoded.substr(last + delimiter->size());
}

// The names under which servers without special-use attributes keep their folders of a role,
// lower-cased; English and German as clients and server set-ups create them.
constexpr std::array<std::pair<std::string_view, core::FolderRole>, 20> conventional_names{{
    {"sent", core::FolderRole::sent},
    {"sent items", core::FolderRole::sent},
    {"sent messages", core::FolderRole::sent},
    {"gesendet", core::FolderRole::sent},
    {"gesendete objekte", core::FolderRole::sent},
    {"gesendete elemente", core::FolderRole::sent},
    {"trash", core::FolderRole::trash},
    {"deleted items", core::FolderRole::trash},
    {"deleted messages", core::FolderRole::trash},
    {"papierkorb", core::FolderRole::trash},
    {"gel\u00F6schte elemente", core::FolderRole::trash},
    {"bin", core::FolderRole::trash},
    {"drafts", core::FolderRole::drafts},
    {"entw\u00FCrfe", core::FolderRole::drafts},
    {"archive", core::FolderRole::archive},
    {"archiv", core::FolderRole::archive},
    {"junk", core::FolderRole::junk},
    {"spam", core::FolderRole::junk},
    {"junk e-mail", core::FolderRole::junk},
    {"junk-e-mail", core::FolderRole::junk},
}};

// The role that the decoded mailbox name stands for at the top of the personal namespace, which
// is the root or, on many servers, INBOX with its delimiter.
core::FolderRole role_by_name(std::string_view decoded) {
    // The size test guarantees at least one character after "INBOX" plus its separator, so
    // "INBOX.Sent Items" becomes "Sent Items", then "sent items", then sent. Only '.' and '/' are
    // recognised here, whatever delimiter the entry itself reports.
    if (decoded.size() > 6 && equals_ignoring_ascii_case(decoded.substr(0, 5), "INBOX") &&
        (decoded[5] == '.' || decoded[5] == '/')) {
        decoded.remove_prefix(6);
    }
    // The table keys are lower-case and include ü and ö, so the name is lowered with
    // core::to_lower_full rather than ASCII-only folding before the exact comparison.
    const std::string lowered = core::to_lower_full(decoded);
    // The match is on the whole remaining path, so a nested "Work/Sent" (lowered "work/sent")
    // matches no entry and keeps role other.
    for (const auto& [name, role] : conventional_names) {
        if (lowered == name) return role;
    }
    return core::FolderRole::other;
}

// Passes an empty path with the attribute names, and counts any resulting role other than other as
// special use.
bool has_special_use(const imap::ListEntry& entry) {
    return core::folder_role_for("", attribute_names(entry.attributes)) != core::FolderRole::other;
}

}  // namespace

// Only selectable folders whose role is still other are considered, and the first folder in LIST
// order takes each role. If both "Sent" and "INBOX.Sent" are listed, only the earlier one becomes
// sent. given holds only the roles assigned in this loop.
void give_roles_by_name(std::vector<core::FolderListing>& folders) {
    std::vector<core::FolderRole> given;
    for (core::FolderListing& folder : folders) {
        if (!folder.selectable || folder.role != core::FolderRole::other) continue;
        // The stored path is modified UTF-7, so it is decoded before being compared with the
        // Unicode names in the table.
        const core::FolderRole role = role_by_name(utf7_decode(folder.path));
        if (role == core::FolderRole::other || std::ranges::find(given, role) != given.end()) continue;
        folder.role = role;
        given.push_back(role);
    }
}

// Converts parsed attributes into the flag texts that core::folder_role_for receives.
std::vector<std::string> attribute_names(const std::vector<NameAttribute>& attributes) {
    std::vector<std::string> names;
    for (const auto& attribute : attributes) {
        switch (attribute.kind) {
        // These four attributes carry no role and are dropped.
        case NameAttribute::Kind::Noinferiors:
        case NameAttribute::Kind::Noselect:
        case NameAttribute::Kind::Marked:
        case NameAttribute::Kind::Unmarked: break;
        // Special-use kinds are emitted in one fixed spelling, whatever case the server used,
        // because the parser matched them case-insensitively.
        case NameAttribute::Kind::All: names.emplace_back("\\All"); break;
        case NameAttribute::Kind::Archive: names.emplace_back("\\Archive"); break;
        case NameAttribute::Kind::Drafts: names.emplace_back("\\Drafts"); break;
        case NameAttribute::Kind::Flagged: names.emplace_back("\\Flagged"); break;
        case NameAttribute::Kind::Junk: names.emplace_back("\\Junk"); break;
        case NameAttribute::Kind::Sent: names.emplace_back("\\Sent"); break;
        case NameAttribute::Kind::Trash: names.emplace_back("\\Trash"); break;
        // Extension attributes keep the server's own text, which lets map_list_entry find a flag
        // such as \NonExistent among the names.
        case NameAttribute::Kind::Extension: names.push_back(attribute.text); break;
        }
    }
    return names;
}

core::FolderListing map_list_entry(const imap::ListEntry& entry) {
    core::FolderListing listing;
    // The path stays in the server's encoding so it can be sent back unchanged in SELECT and other
    // commands.
    listing.path = entry.name;
    listing.name = display_name(utf7_decode(entry.name), entry.delimiter);
    auto texts = attribute_names(entry.attributes);
    // Noselect is found by kind; \NonExistent has no kind of its own, so it is found by its text.
    bool no_select = std::ranges::any_of(entry.attributes, [](const NameAttribute& attribute) {
        return attribute.kind == NameAttribute::Kind::Noselect;
    });
    bool non_existent = std::ranges::any_of(texts, [](const std::string& text) {
        return equals_ignoring_ascii_case(text, "\\NonExistent");
    });
    listing.selectable = !no_select && !non_existent;
    // The inbox, matched in any case, gets a fixed display name, while its path stays as the
    // server sent it.
    if (equals_ignoring_ascii_case(entry.name, "INBOX")) listing.name = "Posteingang";
    listing.role = core::folder_role_for(listing.path, texts);
    return listing;
}

asio::awaitable<std::expected<std::vector<core::FolderListing>, ProtoError>> list_mailboxes(ImapSession& session) {
    std::vector<core::FolderListing> folders;
    bool special_use = false;
    // LIST "" * asks for every mailbox at every level. The handler claims only ListEntry responses
    // and returns false for anything else.
    auto listed = co_await session.session->run("LIST \"\" *", [&](imap::Response& response) {
        auto* entry = std::get_if<imap::ListEntry>(&response);
        if (!entry) return false;
        // Once any entry has a special-use attribute, the name-based fallback below is skipped for
        // the whole list.
        special_use = special_use || has_special_use(*entry);
        folders.push_back(map_list_entry(*entry));
        return true;
    });
    // On failure, the entries gathered so far are discarded and only the error is returned.
    if (!listed) co_return std::unexpected(ProtoError::Imap{std::move(listed.error())});
    drain_unsolicited(session);
    // A server that marks none of its folders would otherwise leave the account without Sent,
    // Trash and Archive: no sent copies, and trash and archive commands that fail.
    if (!special_use) give_roles_by_name(folders);
    co_return folders;
}

asio::awaitable<std::expected<MailboxStatus, ProtoError>> select_mailbox(ImapSession& session,
                                                                        std::string_view mailbox) {
    imap::Command command("SELECT ");
    // astring quotes the name as needed. The CONDSTORE parameter is added only when the session
    // has condstore set; otherwise empty text is appended.
    command.astring(mailbox).text(session.condstore ? " (CONDSTORE)" : "");

    MailboxStatus status;
    bool has_uid_validity = false;
    std::vector<std::string> permanent_flags;
    auto selected = co_await session.session->run(std::move(command), [&](imap::Response& response) {
        if (auto* exists = std::get_if<imap::Exists>(&response)) {
            status.exists = exists->count;
            return true;
        }
        auto* untagged = std::get_if<imap::StatusResponse>(&response);
        // Only untagged OK responses that carry a response code are claimed; every other response
        // returns false.
        if (!untagged || untagged->status != imap::Status::Ok || !untagged->code) return false;
        const auto& code = *untagged->code;
        if (code.name == "UIDVALIDITY" && code.number) {
            status.uid_validity = static_cast<std::uint32_t>(*code.number);
            has_uid_validity = true;
        } else if (code.name == "UIDNEXT" && code.number) {
            status.uid_next = static_cast<std::uint32_t>(*code.number);
        } else if (code.name == "HIGHESTMODSEQ" && code.number) {
            status.highest_modseq = *code.number;
        } else if (code.name == "PERMANENTFLAGS") {
            // Flags are appended, so PERMANENTFLAGS sent more than once accumulate.
            permanent_flags.insert(permanent_flags.end(), code.list.begin(), code.list.end());
        } else {
            return false;
        }
        return true;
    });
    if (!selected) {
        // A failed SELECT leaves the server with no mailbox selected, so the recorded selection is
        // cleared to match.
        session.selected.reset();
        co_return std::unexpected(ProtoError::Imap{std::move(selected.error())});
    }
    drain_unsolicited(session);
    // The mailbox is recorded before the UIDVALIDITY check because the server did select it even
    // when that code is missing.
    session.selected = std::string(mailbox);
    if (!has_uid_validity) co_return std::unexpected(ProtoError::Protocol{"SELECT without UIDVALIDITY"});
    // "\*" among the permanent flags means new keywords may be created; any other set leaves
    // keywords_allowed false.
    status.keywords_allowed = std::ranges::find(permanent_flags, "\\*") != permanent_flags.end();
    co_return status;
}

asio::awaitable<std::expected<void, ProtoError>> ensure_selected(ImapSession& session, std::string_view mailbox) {
    // The comparison is byte-exact, so "inbox" after "INBOX" issues a fresh SELECT.
    if (session.selected && *session.selected == mailbox) co_return std::expected<void, ProtoError>{};
    auto status = co_await select_mailbox(session, mailbox);
    if (!status) co_return std::unexpected(std::move(status.error()));
    co_return std::expected<void, ProtoError>{};
}

}  // namespace ombrelin::proto
