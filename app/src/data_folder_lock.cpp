/*
 * Lets one process at a time use a data folder through an exclusive flock on a lock file, held for
 * as long as a DataFolderLock owns the open descriptor. acquire creates the file if needed and
 * fails at once when another holder has the lock; a move hands the descriptor over and leaves -1
 * behind, and closing it in the destructor or on assignment releases the lock.
 */
#include "app/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ombrelin::app {

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<DataFolderLock, std::string> DataFolderLock::acquire(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("cannot open " + lock_file.string() + ": " + std::generic_category().message(errno));
    // Wrapped before locking, so each failing return below closes the descriptor.
    DataFolderLock lock(fd);
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // EWOULDBLOCK means another open descriptor already holds the lock.
        if (errno == EWOULDBLOCK) return std::unexpected(std::string(store_in_use_text));
        return std::unexpected("cannot lock " + lock_file.string() + ": " + std::generic_category().message(errno));
    }
    return lock;
}

}  // namespace ombrelin::app
