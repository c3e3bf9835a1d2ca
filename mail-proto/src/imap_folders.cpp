#include <mail_proto/imap_folders.hpp>

#include "imap_client.hpp"

#include <mail_proto/imap_command.hpp>
#include <mail_proto/utf7.hpp>

#include <algorithm>

namespace ombrelin::proto {

namespace asio = boost::asio;
using imap::NameAttribute;

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

std::string display_name(const std::string& decoded, const std::optional<std::string>& delimiter) {
    if (!delimiter || delimiter->empty()) return decoded;
    auto last = decoded.rfind(*delimiter);
    if (last == std::string::npos) return decoded;
    return decoded.substr(last + delimiter->size());
}

}  // namespace

std::vector<std::string> attribute_names(const std::vector<NameAttribute>& attributes) {
    std::vector<std::string> names;
    for (const auto& attribute : attributes) {
        switch (attribute.kind) {
        case NameAttribute::Kind::Noinferiors:
        case NameAttribute::Kind::Noselect:
        case NameAttribute::Kind::Marked:
        case NameAttribute::Kind::Unmarked: break;
        case NameAttribute::Kind::All: names.emplace_back("\\All"); break;
        case NameAttribute::Kind::Archive: names.emplace_back("\\Archive"); break;
        case NameAttribute::Kind::Drafts: names.emplace_back("\\Drafts"); break;
        case NameAttribute::Kind::Flagged: names.emplace_back("\\Flagged"); break;
        case NameAttribute::Kind::Junk: names.emplace_back("\\Junk"); break;
        case NameAttribute::Kind::Sent: names.emplace_back("\\Sent"); break;
        case NameAttribute::Kind::Trash: names.emplace_back("\\Trash"); break;
        case NameAttribute::Kind::Extension: names.push_back(attribute.text); break;
        }
    }
    return names;
}

FolderListing map_list_entry(const imap::ListEntry& entry) {
    FolderListing listing;
    listing.path = entry.name;
    listing.name = display_name(utf7_decode(entry.name), entry.delimiter);
    auto texts = attribute_names(entry.attributes);
    bool no_select = std::ranges::any_of(entry.attributes, [](const NameAttribute& attribute) {
        return attribute.kind == NameAttribute::Kind::Noselect;
    });
    bool non_existent = std::ranges::any_of(texts, [](const std::string& text) {
        return equals_ignoring_ascii_case(text, "\\NonExistent");
    });
    listing.selectable = !no_select && !non_existent;
    if (equals_ignoring_ascii_case(entry.name, "INBOX")) listing.name = "Posteingang";
    listing.role = core::folder_role_for(listing.path, texts);
    return listing;
}

asio::awaitable<std::expected<std::vector<FolderListing>, ProtoError>> list_mailboxes(ImapSession& session) {
    std::vector<FolderListing> folders;
    auto listed = co_await session.session->run("LIST \"\" *", [&](imap::Response& response) {
        auto* entry = std::get_if<imap::ListEntry>(&response);
        if (!entry) return false;
        folders.push_back(map_list_entry(*entry));
        return true;
    });
    if (!listed) co_return std::unexpected(ProtoError::Imap{std::move(listed.error())});
    drain_unsolicited(session);
    co_return folders;
}

asio::awaitable<std::expected<MailboxStatus, ProtoError>> select_mailbox(ImapSession& session,
                                                                        std::string_view mailbox) {
    imap::Command command("SELECT ");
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
            permanent_flags.insert(permanent_flags.end(), code.list.begin(), code.list.end());
        } else {
            return false;
        }
        return true;
    });
    if (!selected) {
        session.selected.reset();
        co_return std::unexpected(ProtoError::Imap{std::move(selected.error())});
    }
    drain_unsolicited(session);
    session.selected = std::string(mailbox);
    if (!has_uid_validity) co_return std::unexpected(ProtoError::Protocol{"SELECT without UIDVALIDITY"});
    status.keywords_allowed = std::ranges::find(permanent_flags, "\\*") != permanent_flags.end();
    co_return status;
}

asio::awaitable<std::expected<void, ProtoError>> ensure_selected(ImapSession& session, std::string_view mailbox) {
    if (session.selected && *session.selected == mailbox) co_return std::expected<void, ProtoError>{};
    auto status = co_await select_mailbox(session, mailbox);
    if (!status) co_return std::unexpected(std::move(status.error()));
    co_return std::expected<void, ProtoError>{};
}

}  // namespace ombrelin::proto
