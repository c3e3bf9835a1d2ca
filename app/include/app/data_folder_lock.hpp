#pragma once
// One running Ombrelin per data folder: two engines on one store would sync the same accounts
// and send every outbox message twice.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrelin::app {

inline constexpr std::string_view store_in_use_text = "the store is in use by another running Ombrelin";

// An exclusive lock on a file in the data folder, held while the object lives (and released by
// the system when the process ends in any way). Acquiring never waits.
class DataFolderLock {
public:
    DataFolderLock() = default;
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    // Creates the lock file (owner-only) when missing and locks it; the in-use text when another
    // holder has it, the system's error text when the file cannot be opened.
    static std::expected<DataFolderLock, std::string> acquire(const std::filesystem::path& lock_file);

private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace ombrelin::app
