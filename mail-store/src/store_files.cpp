/*
 * Creates the database file, its companion files and the data folder with owner-only permissions
 * on POSIX systems. prepare_private_file creates the file before the engine opens it, and
 * restrict_database_files tightens the file and its -wal and -shm files. Both skip SQLite's
 * special names. Each error message includes the path and the strerror text.
 */
#include "store_files.hpp"

#include "mail_store/migrate.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace ombrelin::store {

namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_folder_mode = 0700;

// Builds a message such as "cannot create /data/mail.db: Permission denied".
StoreError file_error(std::string_view what, const std::filesystem::path& path, int code) {
    return StoreError::sqlite(std::string(what) + " " + path.string() + ": " + std::strerror(code));
}

}  // namespace

bool is_plain_file_name(const std::filesystem::path& path) {
    const std::string& name = path.native();
    return !name.empty() && name != ":memory:" && !name.starts_with("file:");
}

std::expected<void, StoreError> prepare_private_file(const std::filesystem::path& path) {
    if (!is_plain_file_name(path)) return {};
    // O_CREAT without O_TRUNC leaves an existing file's contents intact, and the mode applies only
    // when the file is created. O_CLOEXEC keeps the descriptor out of any program started later.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, private_file_mode);
    if (fd < 0) return std::unexpected(file_error("cannot create", path, errno));
    ::close(fd);
    return {};
}

std::expected<void, StoreError> restrict_database_files(const std::filesystem::path& path) {
    if (!is_plain_file_name(path)) return {};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path file = path;
        file += suffix;
        // ENOENT is accepted because the -wal and -shm files may not exist yet.
        if (::chmod(file.c_str(), private_file_mode) != 0 && errno != ENOENT) {
            return std::unexpected(file_error("cannot restrict the permissions of", file, errno));
        }
    }
    return {};
}

// Parent folders are created with default permissions and only the last folder gets 0700. An
// existing folder (EEXIST) is accepted and its mode is left as it is.
std::expected<void, StoreError> create_data_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return std::unexpected(file_error("cannot create", folder.parent_path(), error.value()));
    if (::mkdir(folder.c_str(), private_folder_mode) != 0 && errno != EEXIST) {
        return std::unexpected(file_error("cannot create", folder, errno));
    }
    return {};
}

}  // namespace ombrelin::store
