#pragma once
// The complete page the front end shows for an opened message.

#include <string>
#include <string_view>

namespace ombrelin::render {

// The fixed page around an already sanitised body, with a content security policy that allows
// inline style sheets and data: images and fonts only, plus http(s) images, fonts and style
// sheets when remote content is shown. The body is inserted unchanged.
std::string wrap_document(std::string_view body, bool show_remote);

// Plain text as HTML: laid out as typed, '>' quotation levels as nested blockquotes, http(s)
// addresses as links.
std::string plain_text_to_html(std::string_view text);

}  // namespace ombrelin::render
