#include "mail_auth/id_token.hpp"

#include "json_object_reader.hpp"

#include "mail_core/base64.hpp"
#include "mail_core/unicode.hpp"

#include <array>
#include <string_view>

namespace ombrelin::auth {

namespace {

using json = nlohmann::json;

// The text between the first "." and the next one (or the end); none without a ".".
std::optional<std::string_view> payload_segment(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view rest = token.substr(first + 1);
    return rest.substr(0, rest.find('.'));
}

// Unpadded base64url first (trailing "=" dropped); else the segment as it came, correctly padded.
std::optional<std::string> decode_segment(std::string_view segment) {
    std::string_view bare = segment;
    while (!bare.empty() && bare.back() == '=') bare.remove_suffix(1);
    if (auto bytes = core::base64_decode(bare, core::Base64Alphabet::url, core::Base64Padding::unpadded)) return bytes;
    return core::base64_decode(segment, core::Base64Alphabet::url, core::Base64Padding::padded);
}

constexpr std::array<std::string_view, 4> claim_names{"email", "preferred_username", "upn", "name"};

// The claims in the order of claim_names.
using Claims = std::array<std::optional<std::string>, claim_names.size()>;

// One JSON object; the four claims texts or null, each given at most once; anything else skipped.
std::optional<Claims> read_claims(std::string_view payload) {
    auto value = read_json_value(payload, claim_names);
    if (!value || !value->is_object()) return std::nullopt;
    Claims claims;
    for (std::size_t i = 0; i < claim_names.size(); ++i) {
        const auto found = value->find(claim_names[i]);
        if (found == value->end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        claims[i] = found->get<std::string>();
    }
    return claims;
}

}  // namespace

IdTokenIdentity decode_id_token(const Tokens& tokens) {
    if (!tokens.id_token) return {};
    const auto segment = payload_segment(*tokens.id_token);
    if (!segment) return {};
    const auto payload = decode_segment(*segment);
    if (!payload) return {};
    const auto claims = read_claims(*payload);
    if (!claims) return {};

    const auto& [email, preferred_username, upn, name] = *claims;
    IdTokenIdentity identity;
    for (const auto* candidate : {&email, &preferred_username, &upn}) {
        if (*candidate && candidate->value().find('@') != std::string::npos) {
            identity.email = **candidate;
            break;
        }
    }
    if (name && !core::trim_white_space(*name).empty()) identity.name = *name;
    return identity;
}

}  // namespace ombrelin::auth
