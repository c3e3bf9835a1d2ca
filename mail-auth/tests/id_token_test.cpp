/*
 * Checks what decode_id_token takes from an ID token built by hand: a base64url header, a payload
 * segment and an optional signature. The address comes from email when it contains '@'; otherwise
 * preferred_username or upn is used, again only with '@'. Values are kept verbatim, and a blank
 * name counts as none. Every malformed shape, from a missing dot to a duplicated claim, yields an
 * empty identity rather than an error.
 */
#include "mail_auth/id_token.hpp"

#include "mail_core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelin::auth {
namespace {

// The header is only carried along; no row's result depends on its content.
const std::string header = core::base64_encode(R"({"alg":"RS256"})", core::Base64Alphabet::url,
                                               core::Base64Padding::unpadded);

std::string segment(std::string_view json, core::Base64Padding padding = core::Base64Padding::unpadded) {
    return core::base64_encode(json, core::Base64Alphabet::url, padding);
}

// The signature part is plain text, so these rows decode tokens whose signature is not checked.
std::string token(std::string_view payload_json) { return header + "." + segment(payload_json) + ".signature"; }

// Only id_token matters to the decoder; the access token just fills the required field.
IdTokenIdentity decoded(std::optional<std::string> id_token) {
    Tokens tokens;
    tokens.access_token = "access";
    tokens.id_token = std::move(id_token);
    return decode_id_token(tokens);
}

TEST(DecodeIdToken, ReadsTheAddressAndNameOrNothing) {
    using Id = IdTokenIdentity;
    const std::string none;
    struct Row {
        std::string what;
        std::optional<std::string> id_token;
        Id expected;
    };
    const Row rows[] = {
        {"email and name", token(R"({"email":"Anna@Example.org","name":"Anna B"})"), Id{"Anna@Example.org", "Anna B"}},
        {"taken unchanged", token(R"({"email":" anna@example.org ","name":" Anna "})"),
         Id{" anna@example.org ", " Anna "}},
        {"no email: the upn with its @", token(R"({"preferred_username":"anna","upn":"anna@contoso.example"})"),
         Id{"anna@contoso.example", std::nullopt}},
        {"email without @ is passed over", token(R"({"email":"anna","preferred_username":"a@b.example"})"),
         Id{"a@b.example", std::nullopt}},
        {"null counts as absent", token(R"({"email":null,"upn":"u@x.example","name":null})"),
         Id{"u@x.example", std::nullopt}},
        {"blank name", token(R"({"email":"a@b.c","name":" \t"})"), Id{"a@b.c", std::nullopt}},
        {"unknown members of any kind", token(R"({"aud":["x"],"exp":1,"email":"a@b.c","aud":{}})"),
         Id{"a@b.c", std::nullopt}},
        {"padded payload", header + "." + segment(R"({"email":"a@b.c"})", core::Base64Padding::padded) + ".s",
         Id{"a@b.c", std::nullopt}},
        {"no signature part", header + "." + segment(R"({"email":"a@b.c"})"), Id{"a@b.c", std::nullopt}},
        {"no token", std::nullopt, Id{}},
        {"no dot", segment(R"({"email":"a@b.c"})"), Id{}},
        {"not base64url", header + ".e30*.s", Id{}},
        {"standard alphabet", header + "." + core::base64_encode(R"({"email":"a@b.c","x":"???"})") + ".s", Id{}},
        {"not an object", token(R"(["a@b.c"])"), Id{}},
        {"trailing text", token(R"({"email":"a@b.c"} x)"), Id{}},
        {"a claim twice", token(R"({"email":"a@b.c","email":"d@e.f"})"), Id{}},
        {"a claim of another type", token(R"({"email":"a@b.c","name":5})"), Id{}},
        {"not UTF-8", token("{\"email\":\"\xff@b.c\"}"), Id{}},
    };
    // The row's label names the failing case.
    for (const Row& row : rows) EXPECT_EQ(decoded(row.id_token), row.expected) << row.what;
}

}  // namespace
}  // namespace ombrelin::auth
