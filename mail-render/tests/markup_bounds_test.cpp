#include "../src/markup_bounds.hpp"

#include "hostile_corpus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ombrelin::render {
namespace {

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++count;
    return count;
}

// The parser's work grows with the square of the nesting it is given; the sanitiser's output is
// bounded either way, so the bound is checked where it applies, before parsing.
TEST(BoundMarkup, NestingBehindMarkupThatHoldsNoTagsIsBounded) {
    for (const auto& c : testing::hidden_nesting_cases()) {
        const std::string bounded = bound_markup(c.html);
        EXPECT_LE(count_of(bounded, "<div>"), max_nesting_depth) << c.name;
        EXPECT_TRUE(bounded.ends_with("tief")) << c.name;
    }
}

// What the tokenizer reads as text or a comment reaches the parser unchanged, however many
// tag-like runs it holds.
TEST(BoundMarkup, TextAndCommentsAreLeftAsTheyAre) {
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<b a" + std::to_string(i) + ">";
    for (const std::string& html : {"<style>" + many + "</style>", "<!--" + many + "-->", "<!-- " + many + " --!>",
                                    "<script><!--<script>" + many + "</script>" + many + "</script>",
                                    "<title>" + many + "</title >", "<textarea>" + many + "</TEXTAREA>"}) {
        EXPECT_EQ(bound_markup(html), html) << html.substr(0, 40);
    }
}

// A comment ends at whichever of "-->" and "--!>" comes first: a select tag after it is markup
// and removed; one inside it is text, whose '<' is written "&lt;" like any hidden one.
TEST(BoundMarkup, ACommentEndsAtTheFirstOfItsTwoEndings) {
    const std::pair<std::string, std::string> cases[] = {
        {"<!-- a --!><select>x<!-- b -->", "<!-- a --!>x<!-- b -->"},
        {"<!-- a --><select>x<!-- b --!>", "<!-- a -->x<!-- b --!>"},
        {"<!-- <select> --!> y --> <select>z", "<!-- &lt;select> --!> y --> z"},
        {"<!-- <select> --> y --!> <select>z", "<!-- &lt;select> --> y --!> z"},
    };
    for (const auto& [html, bounded] : cases) EXPECT_EQ(bound_markup(html), bounded) << html;
}

}  // namespace
}  // namespace ombrelin::render
