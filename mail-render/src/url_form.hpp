#pragma once
// URLs read the way browsers read them, so that no disguise passes a check that the browser
// would see through: "java\tscript:" is the javascript scheme, not a relative reference.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::render {

// Leading and trailing C0 controls and spaces stripped, every tab, line feed and carriage
// return removed, ASCII letters lowered.
std::string browser_url_form(std::string_view value);

// The scheme of a URL in browser form; none for a relative reference.
std::optional<std::string_view> url_scheme(std::string_view browser_form);

// True for relative references and the schemes http, https, mailto, tel, cid and data.
bool is_allowed_url(std::string_view value);

}  // namespace ombrelin::render
