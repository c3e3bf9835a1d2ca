/*
 * Answers the sanitiser's allow-list questions from fixed tables. Tag sets are boolean arrays
 * indexed by the parser's tag enum: one for allowed elements, one for elements whose unwrapping
 * may restructure the tree, and one for void elements. Attributes are checked against a list that
 * holds on every tag, then a per-tag switch of extra ones. Element lookups are single array reads,
 * and attribute lookups are short linear searches over string views compared exactly, case
 * included.
 */
#include "allow_list.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ombrelin::render {
namespace {

using TagSet = std::array<bool, GUMBO_TAG_LAST + 1>;

// The array has GUMBO_TAG_LAST + 1 entries, so every enum value up to and including GUMBO_TAG_LAST
// indexes in range. Tags not listed stay false from value-initialisation.
TagSet tag_set(std::initializer_list<GumboTag> tags) {
    TagSet set{};
    for (const GumboTag tag : tags) set[tag] = true;
    return set;
}

// "style" is allowed as an element; AttributeFilter::count_style_sheet counts the remote
// references in a kept style sheet.
const TagSet allowed_elements = tag_set({
    GUMBO_TAG_A, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,
    GUMBO_TAG_B, GUMBO_TAG_BDI, GUMBO_TAG_BDO, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BR, GUMBO_TAG_CAPTION,
    GUMBO_TAG_CENTER, GUMBO_TAG_CITE, GUMBO_TAG_CODE, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DATA,
    GUMBO_TAG_DD, GUMBO_TAG_DEL, GUMBO_TAG_DETAILS, GUMBO_TAG_DFN, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT,
    GUMBO_TAG_EM, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_H1, GUMBO_TAG_H2,
    GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_HR,
    GUMBO_TAG_I, GUMBO_TAG_IMG, GUMBO_TAG_INS, GUMBO_TAG_KBD, GUMBO_TAG_LI, GUMBO_TAG_MAP, GUMBO_TAG_MARK,
    GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PRE, GUMBO_TAG_Q, GUMBO_TAG_RP, GUMBO_TAG_RT,
    GUMBO_TAG_RTC, GUMBO_TAG_RUBY, GUMBO_TAG_S, GUMBO_TAG_SAMP, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN,
    GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_SUB, GUMBO_TAG_SUMMARY, GUMBO_TAG_SUP, GUMBO_TAG_TABLE,
    GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TIME, GUMBO_TAG_TR, GUMBO_TAG_TT,
    GUMBO_TAG_U, GUMBO_TAG_UL, GUMBO_TAG_VAR, GUMBO_TAG_WBR, GUMBO_TAG_FONT, GUMBO_TAG_STYLE,
});

// None of these tags appears in allowed_elements, so each of them is one that the sanitiser
// removes.
const TagSet restructuring_elements = tag_set({
    GUMBO_TAG_ADDRESS, GUMBO_TAG_APPLET, GUMBO_TAG_BODY, GUMBO_TAG_BUTTON, GUMBO_TAG_DIR, GUMBO_TAG_FIELDSET,
    GUMBO_TAG_FORM, GUMBO_TAG_FRAMESET, GUMBO_TAG_HEAD, GUMBO_TAG_HTML, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,
    GUMBO_TAG_MARQUEE, GUMBO_TAG_MENU, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT, GUMBO_TAG_SECTION,
    GUMBO_TAG_SELECT, GUMBO_TAG_TEMPLATE, GUMBO_TAG_TFOOT,
});

// This set includes tags that are not allowed (base, embed, link, input), so it answers for any
// parsed tag, not only the allowed ones.
const TagSet void_elements = tag_set({
    GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR, GUMBO_TAG_COL,
    GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN,
    GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR,
});

// These hold on any tag. "style" and "background" still pass through AttributeFilter, which counts
// or removes remote references in them.
constexpr std::array<std::string_view, 18> global_attributes = {
    "style", "class", "id", "align", "valign", "width", "height", "bgcolor", "color",
    "border", "cellpadding", "cellspacing", "dir", "lang", "title", "face", "size", "background"};

// The lists are a few names long, so a linear search is enough.
bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Unlisted tags and unlisted attributes give false. Overlaps with the global list, such as "align"
// or "width", do no harm because is_allowed_attribute ORs the two checks.
bool is_element_attribute(GumboTag tag, std::string_view attribute) {
    switch (tag) {
        case GUMBO_TAG_A: return contains({"href", "hreflang"}, attribute);
        case GUMBO_TAG_BDO: return attribute == "dir";
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_Q: return attribute == "cite";
        case GUMBO_TAG_COL:
        case GUMBO_TAG_COLGROUP: return contains({"align", "char", "charoff", "span"}, attribute);
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_INS: return contains({"cite", "datetime"}, attribute);
        case GUMBO_TAG_HR: return contains({"align", "size", "width"}, attribute);
        case GUMBO_TAG_IMG: return contains({"align", "alt", "height", "src", "width", "srcset"}, attribute);
        case GUMBO_TAG_OL: return attribute == "start";
        case GUMBO_TAG_TABLE: return contains({"align", "char", "charoff", "summary"}, attribute);
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR: return contains({"align", "char", "charoff"}, attribute);
        case GUMBO_TAG_TD: return contains({"align", "char", "charoff", "colspan", "headers", "rowspan"}, attribute);
        case GUMBO_TAG_TH:
            return contains({"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}, attribute);
        default: return false;
    }
}

}  // namespace

// `tag` indexes the array directly, so it has to lie between 0 and GUMBO_TAG_LAST.
bool is_allowed_element(GumboTag tag) { return allowed_elements[tag]; }

// For example, "href" passes on an "a" through the switch but fails on a "div". "style" passes on
// every tag; whether the element itself is allowed is a separate check.
bool is_allowed_attribute(GumboTag tag, std::string_view attribute) {
    return std::find(global_attributes.begin(), global_attributes.end(), attribute) != global_attributes.end() ||
           is_element_attribute(tag, attribute);
}

bool unwrapping_may_restructure(GumboTag tag) { return restructuring_elements[tag]; }

bool is_void_element(GumboTag tag) { return void_elements[tag]; }

}  // namespace ombrelin::render
