/*
 * Builds the shell's compiled-in configuration: one main window, the product identity and the
 * content policy, plus a local development address in development builds. build_shell_context
 * checks the built-in version and the grants, and throws logic_error on a mismatch. It then
 * bundles the configuration, assets, window icons and grants into a ShellContext with the package
 * information filled in.
 */
#include "app_shell/shell_context.hpp"

#include "app_shell/content_policy.hpp"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace ombrelin::app {
namespace {

// Accepts only digits that fit in 64 bits, with no leading zero. "0" and "12" pass, while "", "01"
// and "1a" fail.
std::expected<std::uint64_t, std::string> version_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || (text.size() > 1 && text.front() == '0')) {
        return std::unexpected("invalid version number \"" + std::string(text) + "\"");
    }
    return value;
}

WindowConfig main_window_config() {
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Ombrelin";
    window.width = 1440;
    window.height = 900;
    window.min_width = 980;
    window.min_height = 600;
    window.centered = true;
    window.decorations = false;
    window.resizable = true;
    return window;
}

ShellConfig shell_config() {
    ShellConfig config;
    config.product_name = "Ombrelin";
    config.version = "1.0.0";
    config.identifier = "app.ombrelin.desktop";
    config.windows.push_back(main_window_config());
    config.content_security_policy = std::string(configured_content_policy);
#ifdef OMBRELIN_DEVELOPMENT_BUILD
    config.development_url = "http://127.0.0.1:1420/";
#endif
    return config;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // Build metadata after '+' is dropped first, then everything after the first '-' becomes the
    // pre-release. For example, "1.2.3-rc.1+abc" gives 1.2.3 with the pre-release "rc.1".
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (version.pre_release.empty()) return std::unexpected(std::string("empty pre-release"));
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return std::unexpected("\"" + std::string(text) + "\" is not MAJOR.MINOR.PATCH");
        }
        auto number = version_number(text.substr(0, dot));
        if (!number) return std::unexpected(number.error());
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

ShellContext build_shell_context(FrontEndAssets assets) {
    ShellConfig config = shell_config();
    auto version = parse_semantic_version(config.version);
    if (!version) throw std::logic_error("compiled-in version: " + version.error());
    for (const auto& grant : shell_grants()) {
        // Every grant must name the label of the first configured window, which is the main
        // window.
        if (grant.window != config.windows.front().label) throw std::logic_error("grant for an unknown window");
    }
    ShellContext context{std::move(config), assets, load_window_icons(window_icon_files().table), {}, shell_grants()};
    // The package entry is left empty in the initialiser and filled here from the product name and
    // the parsed version.
    context.package = PackageInfo{context.config.product_name, std::move(*version), "", "", "ombrelin"};
    return context;
}

ShellContext run_context_builder(FrontEndAssets assets) { return build_shell_context(assets); }

}  // namespace ombrelin::app
