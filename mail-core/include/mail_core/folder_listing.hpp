#pragma once
// One folder of a server's folder list.

#include "mail_core/folder_role.hpp"

#include <string>

namespace ombrelin::core {

struct FolderListing {
    std::string path;  // the name exactly as listed (modified UTF-7): what SELECT and APPEND send
    std::string name;  // display name: the decoded last level, "Posteingang" for the inbox
    bool selectable = true;  // false for \NoSelect and \NonExistent
    FolderRole role = FolderRole::other;
    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

}  // namespace ombrelin::core
