// Saving an attachment into the Downloads folder under a free name: nothing there is ever
// replaced, no link is followed and no hidden file is made.

#include "command_support.hpp"
#include "registration.hpp"

#include "app/mail_commands.hpp"

#include <mail_core/message.hpp>
#include <mail_core/unicode.hpp>
#include <mail_sync/bodies.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

bool reserved(char32_t c) {
    switch (c) {
        case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|': return true;
        default: return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// The name before its extension, and the extension with its ".": split at the last "." unless
// that is the first character.
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The longest file name the folder takes, in bytes.
std::size_t longest_name(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// At most `bytes` of the text, cut before a character, never inside one.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// The name, or its numbered variant, within the folder's longest name: a name too long for it
// loses the end of its stem, so that the file can still be saved with its extension (an
// "extension" too long to leave the stem room is cut as part of the name).
std::string candidate_name(std::string_view name, std::uint64_t number, std::size_t limit) {
    const std::string number_text = number == 0 ? "" : " (" + std::to_string(number) + ")";
    auto [stem, extension] = stem_and_extension(name);
    if (stem.size() + number_text.size() + extension.size() <= limit) {
        return std::string(stem) + number_text + std::string(extension);
    }
    if (number_text.size() + extension.size() > limit / 2) {
        stem = name;
        extension = {};
    }
    return std::string(utf8_prefix(stem, limit - number_text.size() - extension.size())) + number_text +
           std::string(extension);
}

std::string system_text(int error) { return std::strerror(error); }

// Writes everything; on failure the partial file is removed and the system's text returned.
std::expected<void, std::string> write_all(int fd, const fs::path& path, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(system_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::unexpected(system_text(error));
    }
    return {};
}

// The first of name, "stem (1).ext", "stem (2).ext", ... at which nothing exists (a dangling link
// counts as something), created there exclusively; a name taken in between moves on.
std::expected<fs::path, std::string> write_new_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
    const std::size_t limit = longest_name(folder);
    for (std::uint64_t number = 0;; ++number) {
        const fs::path candidate = folder / candidate_name(name, number, limit);
        struct stat seen {};
        if (::lstat(candidate.c_str(), &seen) == 0) continue;
        if (errno != ENOENT) return std::unexpected(system_text(errno));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == ELOOP) continue;
            return std::unexpected(system_text(errno));
        }
        if (auto written = write_all(fd, candidate, bytes); !written) return std::unexpected(std::move(written.error()));
        return candidate;
    }
}

// The Downloads folder is not created here (the user may have moved or renamed it on purpose);
// when it is missing the answer says which folder, where the system would only say "No such
// file or directory".
std::expected<void, std::string> downloads_present(const fs::path& folder) {
    struct stat seen {};
    if (::stat(folder.c_str(), &seen) == 0 || errno != ENOENT) return {};
    return std::unexpected("Der Downloads-Ordner \u201E" + core::to_valid_utf8(folder.native()) + "\u201C existiert nicht.");
}

asio::awaitable<Answer<std::string>> save_attachment(std::shared_ptr<AppHandle> handle, std::shared_ptr<AppState> state,
                                                     std::int64_t id, std::uint64_t index, std::string filename) {
    auto raw = co_await sync::load_raw_message(state->engine, id);
    if (!raw) co_return failure(raw.error());
    const auto bytes =
        core::attachment_bytes(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()), index);
    if (!bytes) co_return failure(std::string("Anhang nicht gefunden"));
    auto downloads = handle->download_dir();
    if (!downloads) co_return failure(std::move(downloads.error()));
    if (auto present = downloads_present(*downloads); !present) co_return failure(std::move(present.error()));
    auto written = write_new_file(*downloads, sanitize_attachment_file_name(filename), *bytes);
    if (!written) co_return failure(std::move(written.error()));
    co_return core::to_valid_utf8(written->native());
}

}  // namespace

std::string sanitize_attachment_file_name(std::string_view name) {
    std::string cleaned;
    bool leading = true;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = core::next_code_point(name, pos);
        if (core::is_bidi_control(c)) continue;  // they would show the name as another one
        leading = leading && c == U'.';
        core::append_utf8(cleaned, leading || reserved(c) ? U'_' : c);
    }
    if (core::trim_white_space(cleaned).empty()) return "Anhang";
    return cleaned;
}

void register_save_attachment_command(CommandHandlers& handlers) {
    handlers.set<command::SaveAttachment>(save_attachment);
}

}  // namespace ombrelin::app
