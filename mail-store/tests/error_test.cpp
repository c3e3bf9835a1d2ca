/*
 * Checks each StoreError kind's own display text and the front-end text after conversion to a
 * CoreError. not_found becomes not-found of "record", invalid shows as invalid input, and sqlite,
 * json and corrupt all show as storage, corrupt keeping its "corrupt row:" prefix.
 */
#include "mail_store/error.hpp"

#include <gtest/gtest.h>

namespace ombrelin::store {
namespace {

TEST(StoreError, DisplayTextsAndWhatTheFrontEndSees) {
    struct Case {
        StoreError error;
        std::string display;
        std::string front_end;
    };
    const Case cases[] = {
        {StoreError::not_found(), "not found", "not found: record"},
        {StoreError::invalid("Tag existiert bereits"), "Tag existiert bereits", "invalid input: Tag existiert bereits"},
        {StoreError::sqlite("FOREIGN KEY constraint failed"), "FOREIGN KEY constraint failed",
         "storage: FOREIGN KEY constraint failed"},
        {StoreError::json("missing field `to`"), "missing field `to`", "storage: missing field `to`"},
        {StoreError::corrupt("account id xyz"), "corrupt row: account id xyz", "storage: corrupt row: account id xyz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_text(c.error), c.display);
        EXPECT_EQ(core::fmt_core_error(store_error_text(c.error)), c.front_end);
    }
    EXPECT_EQ(store_error_text(StoreError::not_found()), core::CoreError::not_found("record"));
}

}  // namespace
}  // namespace ombrelin::store
