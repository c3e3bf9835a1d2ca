/*
 * Appends a script-src directive to the configured policy, listing 'self', every hash in
 * assets.script_hashes, then the inline hashes recorded for the given page.
 */
#include "app_shell/content_policy.hpp"

namespace ombrelin::app {

std::string effective_policy(std::string_view configured, const FrontEndAssets& assets, std::string_view page) {
    std::string policy(configured);
    policy += "; script-src 'self'";
    for (auto hash : assets.script_hashes) {
        policy += ' ';
        policy += hash;
    }
    for (auto hash : inline_hashes_of(assets, page)) {
        policy += ' ';
        policy += hash;
    }
    return policy;
}

}  // namespace ombrelin::app
