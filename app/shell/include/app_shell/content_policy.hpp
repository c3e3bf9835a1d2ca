#pragma once
// The content security policy of the app's pages.

#include "app_shell/front_end_assets.hpp"

#include <string>
#include <string_view>

namespace ombrelin::app {

// The eight configured directives. The page reaches the back end through a script message
// handler, never through a connection, so it may open no connection at all.
inline constexpr std::string_view configured_content_policy =
    "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'none'; frame-src 'self'; object-src 'none'; base-uri 'none'";

// The policy sent with one page: the configured directives completed with a script-src that
// admits the app's own origin, the asset set's script hashes and the page's inline-script
// hashes. Never 'unsafe-inline' or 'unsafe-eval' for scripts.
std::string effective_policy(std::string_view configured, const FrontEndAssets& assets, std::string_view page);

}  // namespace ombrelin::app
