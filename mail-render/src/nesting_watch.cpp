/*
 * Implements NestingWatch by keeping the written elements both as a stack in open_, innermost
 * last, and as a count per tag in open_count_; opened and closed must be called in step with the
 * serialiser's start and end tags so the two stay in agreement. start_tag_moves predicts the
 * parser's repairs for a start tag from the innermost open element and from whether certain tags
 * are open anywhere, and text_moves does the same for text. The file-local helpers only hold the
 * tag lists those checks need.
 */
#include "nesting_watch.hpp"

#include <algorithm>

namespace ombrelin::render {
namespace {

// A linear search, which is all the short braced lists here need.
bool one_of(GumboTag tag, std::initializer_list<GumboTag> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool is_heading(GumboTag tag) {
    return one_of(tag, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
}

// Start tags that close an open paragraph.
bool closes_paragraph(GumboTag tag) {
    // Including "p" itself, so a "p" written while another "p" is open anywhere counts as moving.
    return is_heading(tag) ||
           one_of(tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
                        GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIELDSET,
                        GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP,
                        GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SECTION,
                        GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_FORM,
                        GUMBO_TAG_TABLE, GUMBO_TAG_HR, GUMBO_TAG_XMP, GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT,
                        GUMBO_TAG_PLAINTEXT});
}

// Elements through which the parser looks for an open list item to close.
bool is_transparent_for_items(GumboTag tag) {
    // Used by closes_open_item to decide how far outwards the search for an open item may go.
    return one_of(tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_DIV, GUMBO_TAG_P, GUMBO_TAG_A, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM,
                        GUMBO_TAG_B, GUMBO_TAG_BDI, GUMBO_TAG_BDO, GUMBO_TAG_CITE, GUMBO_TAG_CODE, GUMBO_TAG_DATA,
                        GUMBO_TAG_DEL, GUMBO_TAG_DFN, GUMBO_TAG_EM, GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_INS,
                        GUMBO_TAG_KBD, GUMBO_TAG_MAP, GUMBO_TAG_MARK, GUMBO_TAG_Q, GUMBO_TAG_RP, GUMBO_TAG_RT,
                        GUMBO_TAG_RTC, GUMBO_TAG_RUBY, GUMBO_TAG_S, GUMBO_TAG_SAMP, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN,
                        GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_SUB, GUMBO_TAG_SUP, GUMBO_TAG_TIME,
                        GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_VAR});
}

bool is_table_context(GumboTag tag) {
    return one_of(tag, {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR,
                        GUMBO_TAG_COLGROUP});
}

// Text made only of these characters is left where it is inside a table; see text_moves.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Asks whether a tag is open anywhere, not just innermost, in one lookup per tag instead of a
// stack walk.
bool NestingWatch::is_open(std::initializer_list<GumboTag> tags) const {
    return std::any_of(tags.begin(), tags.end(), [this](GumboTag tag) { return open_count_[tag] > 0; });
}

// Walks from the innermost element outwards: an "li" closes an open "li", while a "dd" or "dt"
// closes either of those. The walk stops at the first element outside the transparent list, e.g.
// open [ul, li, span] with "li" gives true, but open [li, ul] gives false, since the nested list
// keeps its own items.
bool NestingWatch::closes_open_item(GumboTag tag) const {
    const bool list_item = tag == GUMBO_TAG_LI;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (list_item ? *it == GUMBO_TAG_LI : one_of(*it, {GUMBO_TAG_DD, GUMBO_TAG_DT})) return true;
        if (!is_transparent_for_items(*it)) return false;
    }
    return false;
}

bool NestingWatch::fits_table_structure(GumboTag tag) const {
    // With nothing open the parent is taken to be a div, which matches no case below, so table
    // parts then fail and every other tag fits.
    const GumboTag parent = open_.empty() ? GUMBO_TAG_DIV : open_.back();
    // Inside a table part only the listed children fit; any other tag falls out of the switch and
    // fails.
    switch (parent) {
        case GUMBO_TAG_TABLE:
            return one_of(tag, {GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD,
                                GUMBO_TAG_TFOOT, GUMBO_TAG_STYLE});
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT: return one_of(tag, {GUMBO_TAG_TR, GUMBO_TAG_STYLE});
        case GUMBO_TAG_TR: return one_of(tag, {GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_STYLE});
        // Unlike the other table parts, a colgroup admits no "style".
        case GUMBO_TAG_COLGROUP: return tag == GUMBO_TAG_COL;
        default: break;
    }
    // Outside the table parents, each table part fits only directly under its proper parent: a
    // "td" under a "div" gives false.
    switch (tag) {
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: return parent == GUMBO_TAG_TR;
        case GUMBO_TAG_TR: return one_of(parent, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_COLGROUP: return parent == GUMBO_TAG_TABLE;
        case GUMBO_TAG_COL: return parent == GUMBO_TAG_COLGROUP;
        default: return true;
    }
}

// True when any one of the parser's repairs would apply to this start tag.
bool NestingWatch::start_tag_moves(GumboTag tag) const {
    if (!fits_table_structure(tag)) return true;
    // E.g. open [p, span] and a "div" gives true, because the open "p" is closed even though a
    // "span" is innermost.
    if (closes_paragraph(tag) && is_open({GUMBO_TAG_P})) return true;
    if (is_heading(tag) && is_open({GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6})) {
        return true;
    }
    if (one_of(tag, {GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT}) && closes_open_item(tag)) return true;
    // Ruby annotations close whatever is open inside their ruby element.
    if (one_of(tag, {GUMBO_TAG_RT, GUMBO_TAG_RP, GUMBO_TAG_RTC}) && is_open({GUMBO_TAG_RUBY})) {
        // The ruby check above ensures open_ is not empty here. "rt" and "rp" stay only directly
        // under "ruby" or "rtc", "rtc" only directly under "ruby"; e.g. [ruby, span] with "rt"
        // gives true.
        const GumboTag parent = open_.back();
        return !(parent == GUMBO_TAG_RUBY || (parent == GUMBO_TAG_RTC && tag != GUMBO_TAG_RTC));
    }
    return false;
}

bool NestingWatch::text_moves(std::string_view text) const {
    // Only text directly inside table, tbody, thead, tfoot, tr or colgroup counts; a cell's text
    // stays put.
    if (open_.empty() || !is_table_context(open_.back())) return false;
    // Empty text gives all_of true, so it never counts as moving.
    return !std::all_of(text.begin(), text.end(), is_html_space);
}

void NestingWatch::opened(GumboTag tag) {
    open_.push_back(tag);
    ++open_count_[tag];
}

// Pops the innermost entry whatever tag is passed, so calls must mirror opened in reverse order
// with the same tag, or open_ and open_count_ disagree.
void NestingWatch::closed(GumboTag tag) {
    open_.pop_back();
    --open_count_[tag];
}

}  // namespace ombrelin::render
