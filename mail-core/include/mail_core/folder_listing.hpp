#pragma once
// One folder of a server's folder list.

#include "mail_core/folder_role.hpp"

#include <string>

namespace ombrelin::core {

struct FolderListing {
    std::string path;  // the server's mailbox name as listed
    std::string name;  // for display
    bool selectable = true;
    FolderRole role = FolderRole::other;
    friend bool operator==(const FolderListing&, const FolderListing&) = default;
};

}  // namespace ombrelin::core
