#pragma once
// Folder listing and selection on an IMAP session.

#include <mail_core/folder_listing.hpp>
#include <mail_core/folder_role.hpp>
#include <mail_proto/imap_response.hpp>
#include <mail_proto/imap_session.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

struct MailboxStatus {
    std::uint32_t uid_validity = 0;
    std::uint32_t uid_next = 0;  // 0 when the server sent none
    std::optional<std::uint64_t> highest_modseq;
    std::uint32_t exists = 0;
    bool keywords_allowed = false;  // PERMANENTFLAGS lists \*
    friend bool operator==(const MailboxStatus&, const MailboxStatus&) = default;
};

// LIST "" * : every mailbox, in the server's order, non-selectable ones included. When no entry
// carries a special-use attribute, roles come from the folders' names (give_roles_by_name).
boost::asio::awaitable<std::expected<std::vector<core::FolderListing>, ProtoError>> list_mailboxes(
    ImapSession& session);

core::FolderListing map_list_entry(const imap::ListEntry& entry);
// Gives the selectable folders without a role the role their name stands for ("Sent",
// "Gesendete Objekte", "INBOX.Trash", ...; case ignored), at most one folder per role: the first
// in the list.
void give_roles_by_name(std::vector<core::FolderListing>& folders);
std::vector<std::string> attribute_names(const std::vector<imap::NameAttribute>& attributes);

// SELECT "<mailbox>" [(CONDSTORE)]. An accepted SELECT records the mailbox as selected (even
// when UIDVALIDITY then turns out missing); a failed one clears the record.
boost::asio::awaitable<std::expected<MailboxStatus, ProtoError>> select_mailbox(ImapSession& session,
                                                                               std::string_view mailbox);

// SELECT only when `mailbox` is not already the selected one (bytes compared).
boost::asio::awaitable<std::expected<void, ProtoError>> ensure_selected(ImapSession& session, std::string_view mailbox);

}  // namespace ombrelin::proto
