#pragma once
// What survives sanitising: HTML elements and their attributes, by allow-list only.

#include <gumbo.h>

#include <string_view>

namespace ombrelin::render {

bool is_allowed_element(GumboTag tag);

// Allowed on every allowed element, or on this one in particular.
bool is_allowed_attribute(GumboTag tag, std::string_view attribute);

// Removing such an element but keeping its content can leave a tree that the parser would
// build differently from the serialised text (a "p" inside a "p" once a "button" between them
// is gone, rows straight inside a table once a "tfoot" is gone).
bool unwrapping_may_restructure(GumboTag tag);

bool is_void_element(GumboTag tag);

}  // namespace ombrelin::render
