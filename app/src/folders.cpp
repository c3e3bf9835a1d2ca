/*
 * Resolves the app's data, config and cache folders from environment values. A usable XDG variable
 * wins; otherwise the folder is a fixed path below HOME; in both cases app_identifier is appended.
 * FolderEnvironment::from_process reads the variables once, so the resolvers never read process
 * state and can be given any environment.
 */
#include "app/folders.hpp"

#include <cstdlib>

namespace ombrelin::app {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Set, non-empty and absolute. A relative value such as "data" is ignored, so the HOME fallback is
// used instead.
bool usable(const std::optional<std::string>& value) {
    return value && !value->empty() && std::filesystem::path(*value).is_absolute();
}

// Example: XDG_CONFIG_HOME unset and HOME=/home/u give /home/u/.config followed by app_identifier.
// If neither value is usable, the result is unknown_path_text as the error.
std::expected<std::filesystem::path, std::string> below_home(const std::optional<std::string>& xdg_home,
                                                            const std::optional<std::string>& home,
                                                            std::string_view home_relative) {
    std::filesystem::path base;
    if (usable(xdg_home)) {
        base = *xdg_home;
    } else if (usable(home)) {
        // HOME must pass the same test; a relative HOME counts as unusable.
        base = std::filesystem::path(*home) / home_relative;
    } else {
        return std::unexpected(std::string(unknown_path_text));
    }
    return base / app_identifier;
}

}  // namespace

FolderEnvironment FolderEnvironment::from_process() {
    return FolderEnvironment{variable("HOME"), variable("XDG_DATA_HOME"), variable("XDG_CONFIG_HOME"),
                             variable("XDG_CACHE_HOME")};
}

std::expected<std::filesystem::path, std::string> app_data_dir(const FolderEnvironment& environment) {
    return below_home(environment.xdg_data_home, environment.home, ".local/share");
}

std::expected<std::filesystem::path, std::string> app_config_dir(const FolderEnvironment& environment) {
    return below_home(environment.xdg_config_home, environment.home, ".config");
}

std::expected<std::filesystem::path, std::string> app_cache_dir(const FolderEnvironment& environment) {
    return below_home(environment.xdg_cache_home, environment.home, ".cache");
}

}  // namespace ombrelin::app
