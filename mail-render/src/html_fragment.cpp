/*
 * Parses untrusted HTML as a div's children after making it valid UTF-8 and bounding its markup.
 * The bounded text is kept in source_ because the parse tree points into it.
 */
#include "html_fragment.hpp"

#include "markup_bounds.hpp"
#include "mail_core/unicode.hpp"

namespace ombrelin::render {
namespace {

GumboOptions fragment_options() {
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;  // parse errors are of no use here and cost memory
    return options;
}

const GumboOptions options = fragment_options();

}  // namespace

// source_ is declared before output_, so it is initialised first and the parser reads the stored
// string; the temporary from to_valid_utf8 lives only until bound_markup has copied it.
HtmlFragment::HtmlFragment(std::string_view html)
    : source_(bound_markup(core::is_valid_utf8(html) ? html : std::string_view(core::to_valid_utf8(html)))),
      output_(gumbo_parse_with_options(&options, source_.data(), source_.size())) {}

// The tree is released with the same options it was parsed with.
HtmlFragment::~HtmlFragment() { gumbo_destroy_output(&options, output_); }

}  // namespace ombrelin::render
