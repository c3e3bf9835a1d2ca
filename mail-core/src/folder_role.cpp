/*
 * Assigns mailbox folders a FolderRole, either from an INBOX name or from special-use attributes
 * compared case-insensitively, and converts roles to and from stored names. One names table serves
 * both directions, indexed by the enum's numeric value.
 */
#include "mail_core/folder_role.hpp"

#include "mail_core/unicode.hpp"

#include <array>
#include <utility>

namespace ombrelin::core {

namespace {

// The order must match the FolderRole enumerator values, because to_string indexes this array with
// the cast role and folder_role_from_name casts an index back into a role.
constexpr std::array<std::string_view, 9> role_names{"inbox", "drafts", "sent",    "archive", "junk",
                                                     "trash", "all",    "flagged", "other"};

constexpr std::array<std::pair<std::string_view, FolderRole>, 7> special_use_attributes{{
    {"\\all", FolderRole::all},
    {"\\sent", FolderRole::sent},
    {"\\junk", FolderRole::junk},
    {"\\trash", FolderRole::trash},
    {"\\drafts", FolderRole::drafts},
    {"\\archive", FolderRole::archive},
    {"\\flagged", FolderRole::flagged},
}};

}  // namespace

std::string_view to_string(FolderRole role) { return role_names[static_cast<std::size_t>(role)]; }

FolderRole folder_role_for(std::string_view name, std::span<const std::string> attributes) {
    // An INBOX name in any case wins over every attribute.
    if (to_lower_ascii(name) == "inbox") return FolderRole::inbox;
    // Attributes are tried in the order given, and the first known one decides the role;
    // lowercasing lets "\Sent" match.
    for (const std::string& attribute : attributes) {
        const std::string lowered = to_lower_ascii(attribute);
        for (const auto& [text, role] : special_use_attributes) {
            if (lowered == text) return role;
        }
    }
    return FolderRole::other;
}

FolderRole folder_role_from_name(std::string_view text) {
    // The last entry, "other", is skipped because it is the fallback anyway. The match is
    // case-sensitive.
    for (std::size_t i = 0; i + 1 < role_names.size(); ++i) {
        if (role_names[i] == text) return static_cast<FolderRole>(i);
    }
    return FolderRole::other;
}

}  // namespace ombrelin::core
