#pragma once
// Whole-file reading and private, atomic replacement, with the system's error texts.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrelin::auth {

struct ReadFailure {
    bool missing = false;  // the file, or a folder on its path, does not exist
    std::string message;
};

// The file's bytes, which must be valid UTF-8.
std::expected<std::string, ReadFailure> read_text_file(const std::filesystem::path& file);

// Creates the folder (mode 0700, whatever the umask) and any missing parents (as the umask
// allows); an existing folder is left as it is. The error is the system's text.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

// Writes the text to a new file of mode 0600 beside `file`, flushes it to disk and renames it
// over `file`. On failure the old file is untouched and the temporary file is removed; the error
// is the system's text.
std::expected<void, std::string> replace_file_privately(const std::filesystem::path& file, std::string_view text);

}  // namespace ombrelin::auth
