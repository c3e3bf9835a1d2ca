/*
 * Small POSIX file helpers. They read a whole file as UTF-8 text, create a folder with mode 0700,
 * and replace a file by writing a temporary file in the same folder, syncing it and renaming it
 * over the target. FileDescriptor closes every descriptor on every return path. Failures come back
 * as strerror texts.
 */
#include "file_io.hpp"

#include "mail_core/unicode.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelin::auth {

namespace {

std::string system_text(int error) { return std::strerror(error); }

// Owns one descriptor. close() may be called early to check its result; it sets fd_ to -1, so the
// destructor then does nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    int close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Loops because write may take fewer bytes than asked. EINTR retries; any other error returns
// false with errno still set for the caller.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Syncing the folder makes the rename durable. A folder that cannot be opened or synced is
// ignored.
void sync_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::expected<std::string, ReadFailure> read_text_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // The flag marks a missing file or folder (ENOENT, ENOTDIR), as opposed to a file that
        // exists but cannot be read.
        return std::unexpected(ReadFailure{error == ENOENT || error == ENOTDIR, system_text(error)});
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ReadFailure{false, system_text(errno)});
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!core::is_valid_utf8(text)) return std::unexpected(ReadFailure{false, "the file is not valid UTF-8 text"});
    return text;
}

std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
    if (folder.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) return std::unexpected(error.message());
    }
    // EEXIST counts as success, so an existing folder keeps whatever mode it has.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_text(errno));
    return {};
}

std::expected<void, std::string> replace_file_privately(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // For "a/b.toml" the template is "a/.b.toml.XXXXXX". Keeping it in the same folder lets rename
    // replace the target in one step.
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600 whatever the umask.
    FileDescriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return std::unexpected(system_text(errno));
    const auto fail = [&temp](int error) -> std::expected<void, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(system_text(error));
    };
    // errno is passed before fail calls unlink, so the reported error is that of the write or
    // fsync.
    if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) return fail(errno);
    // close is checked because it can report a failed write.
    if (fd.close() != 0) return fail(errno);
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);
    sync_folder(folder);
    return {};
}

}  // namespace ombrelin::auth
