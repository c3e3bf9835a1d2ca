#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ombrelin::core {

enum class FolderRole { inbox, drafts, sent, archive, junk, trash, all, flagged, other };

std::string_view to_string(FolderRole role);

// Role from the mailbox name and its LIST attributes (with their backslash), in server order.
FolderRole folder_role_for(std::string_view name, std::span<const std::string> attributes);

// Role from its stored text form; anything unknown, "other" included, is other.
FolderRole folder_role_from_name(std::string_view text);

}  // namespace ombrelin::core
