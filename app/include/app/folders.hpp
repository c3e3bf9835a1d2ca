#pragma once
// Where the application keeps its files: "app.ombrelin.desktop" below the XDG data,
// configuration and cache homes. A pure function of the environment, so tests pass their own.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::app {

// The bundle identifier that names both folders.
inline constexpr std::string_view app_identifier = "app.ombrelin.desktop";

// The text of a folder that cannot be resolved.
inline constexpr std::string_view unknown_path_text = "unknown path";

// The variables the folders depend on; none for a variable that is not set.
struct FolderEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_cache_home;

    static FolderEnvironment from_process();
};

// $XDG_DATA_HOME (else $HOME/.local/share) joined with the identifier. An empty or relative
// XDG variable is ignored, as the XDG rules say; without it and without an absolute HOME the
// folder is unknown, so that nothing is ever written below the working folder.
std::expected<std::filesystem::path, std::string> app_data_dir(const FolderEnvironment& environment);
// $XDG_CONFIG_HOME (else $HOME/.config) joined with the identifier; the same rules.
std::expected<std::filesystem::path, std::string> app_config_dir(const FolderEnvironment& environment);
// $XDG_CACHE_HOME (else $HOME/.cache) joined with the identifier (the web view's caches); the
// same rules.
std::expected<std::filesystem::path, std::string> app_cache_dir(const FolderEnvironment& environment);

}  // namespace ombrelin::app
