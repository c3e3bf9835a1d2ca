#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the object goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrelin::testing {

class TempDir {
public:
    // Mode 0755, so that servers running as other users (Dovecot's auth and mail processes)
    // can reach files placed inside.
    explicit TempDir(std::string_view prefix = "ombrelin-test");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes (replacing) a whole file; throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& file, std::string_view content);
// Reads a whole file; throws std::runtime_error when it cannot.
std::string read_file(const std::filesystem::path& file);

}  // namespace ombrelin::testing
