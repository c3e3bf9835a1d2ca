#pragma once
// Follows the elements the serialiser has opened and tells when the next start tag or text
// would not stay where it is written once the output is parsed again: the parser closes an
// open "p" before a "div", never nests headings or list items the way a tree built from
// misnested markup can, and moves stray content out of tables. The sanitiser then parses its
// own output once more, so that what it returns is what a browser builds from it. False alarms
// only cost that extra pass.

#include <gumbo.h>

#include <array>
#include <string_view>
#include <vector>

namespace ombrelin::render {

class NestingWatch {
public:
    bool start_tag_moves(GumboTag tag) const;
    bool text_moves(std::string_view text) const;
    // Whether an "a" is open: the serialiser writes no link inside a link.
    bool link_open() const { return open_count_[GUMBO_TAG_A] > 0; }
    void opened(GumboTag tag);
    void closed(GumboTag tag);

private:
    bool is_open(std::initializer_list<GumboTag> tags) const;
    bool closes_open_item(GumboTag tag) const;
    bool fits_table_structure(GumboTag tag) const;

    std::vector<GumboTag> open_;
    std::array<unsigned, GUMBO_TAG_LAST + 1> open_count_{};
};

}  // namespace ombrelin::render
