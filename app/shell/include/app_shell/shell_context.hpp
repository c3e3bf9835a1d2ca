#pragma once
// The fixed description of the application that the window shell needs before it opens anything:
// identity, the one main window, the page policy, the front end, the window icons and the grants.
// Built once at start-up (on a thread with a large stack) and never changed afterwards.

#include "app_shell/front_end_assets.hpp"
#include "app_shell/grants.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace ombrelin::app {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH" with an optional "-pre.release" and "+build" (ignored); numbers without
// leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// A window as configured. The shell installs no drop handler of its own on any window, so drag
// and drop inside the page reaches the page.
struct WindowConfig {
    std::string label;
    std::string url;  // the page, relative to the app's origin
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool centered = false;
    bool decorations = true;
    bool resizable = true;
};

struct ShellConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    // The front end's development server, only in development builds.
    std::optional<std::string> development_url;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The window icon in its sizes; empty when it could not be loaded.
class WindowIcons {
public:
    WindowIcons() = default;
    explicit WindowIcons(std::vector<GdkPixbuf*> images);
    ~WindowIcons();
    WindowIcons(WindowIcons&& other) noexcept;
    WindowIcons& operator=(WindowIcons&& other) noexcept;
    WindowIcons(const WindowIcons&) = delete;
    WindowIcons& operator=(const WindowIcons&) = delete;

    const std::vector<GdkPixbuf*>& images() const { return images_; }
    bool empty() const { return images_.empty(); }

private:
    std::vector<GdkPixbuf*> images_;
};

// Decodes the PNG files of the window icon. Any failure logs "failed to load the default window
// icon from the application icon resource: …" and gives no icon at all.
WindowIcons load_window_icons(std::span<const AssetEntry> files);

// The window icon's PNG files (generated from app/icons).
FrontEndAssets window_icon_files();

struct ShellContext {
    ShellConfig config;
    FrontEndAssets assets;
    WindowIcons default_window_icon;
    PackageInfo package;
    std::span<const CommandGrant> grants;

    const WindowConfig& main_window() const { return config.windows.front(); }
};

// The complete context around the embedded front end, from compiled-in values. Loading the icon
// is its only effect. A malformed compiled-in value throws (a bug).
ShellContext build_shell_context(FrontEndAssets assets);

// The body of the context thread.
ShellContext run_context_builder(FrontEndAssets assets);

}  // namespace ombrelin::app
