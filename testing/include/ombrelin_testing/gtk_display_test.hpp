#pragma once
// A GoogleTest fixture whose tests share one private X display with GTK started on it. Header
// only, so that the testing library itself needs no GTK; a test using it links GTK.

#include <ombrelin_testing/virtual_display.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace ombrelin::testing {

class GtkDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new VirtualDisplay();
        gtk_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

private:
    static inline VirtualDisplay* display_ = nullptr;
};

}  // namespace ombrelin::testing
