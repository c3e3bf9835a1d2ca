#pragma once
// The web addresses a style sheet (or a style attribute) would load from.

#include <cstddef>
#include <string_view>

namespace ombrelin::render {

// How many of the sheet's references (each url(), each @import, each image-set() candidate)
// point to remote content. The sheet is read the way a browser reads it: escapes decoded,
// comments skipped, names in any case.
std::size_t remote_style_references(std::string_view css);

}  // namespace ombrelin::render
