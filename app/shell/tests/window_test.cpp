// The GTK parts that need a display, under a private Xvfb.
#include "app_shell/shell_context.hpp"
#include "dialogs.hpp"
#include "shell_state.hpp"

#include "mail_core/log.hpp"

#include <ombrelin_testing/gtk_display_test.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace ombrelin::app {
namespace {

// A fixture with no members of its own; the display setup comes from GtkDisplayTest.
class ShellWindow : public ombrelin::testing::GtkDisplayTest {};

// The message and title carry markup tags, printf conversions and an entity. The box must show
// them unchanged, keep markup off and be modal.
TEST_F(ShellWindow, AMessageBoxShowsItsTextLiterally) {
    MessageBoxRequest request;
    request.message = "<b>Rechnung</b> %s %n &amp; 100%";
    request.title = "Tag <i>löschen</i> %d";
    request.kind = MessageKind::warning;
    request.buttons = MessageButtons::yes_no;
    GtkWidget* box = build_message_box(nullptr, request);
    gtk_widget_show(box);

    gchar* text = nullptr;
    gboolean markup = TRUE;
    g_object_get(box, "text", &text, "use-markup", &markup, nullptr);
    EXPECT_STREQ(text, "<b>Rechnung</b> %s %n &amp; 100%");
    EXPECT_FALSE(markup);
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Tag <i>löschen</i> %d");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));

    // What the label shows, as a reader would see it.
    GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
    ASSERT_NE(labels, nullptr);
    // Reads the first child of the message area, the label on screen, to check the text was not
    // interpreted there either.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels->data)), "<b>Rechnung</b> %s %n &amp; 100%");
    // gtk_container_get_children returns a new list whose items are borrowed, so only the list is
    // freed.
    g_list_free(labels);
    gtk_widget_destroy(box);
}

TEST_F(ShellWindow, ABrokenIconIsLoggedAndTheWindowHasNone) {
    // An icon entry whose bytes do not load as an image.
    static constexpr char not_png[] = "\x1b\x03\x00\xf8\xa5\x40\x42\x0e";
    const AssetEntry broken[] = {{"/32x32.png", std::string_view(not_png, sizeof not_png - 1), 4}};
    const core::LogCapture log;
    // The failure is expected as exactly one warning whose message names the asset path, and no
    // icon is kept.
    const WindowIcons icons = load_window_icons(broken);
    EXPECT_TRUE(icons.empty());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, core::LogLevel::warn);
    EXPECT_TRUE(records[0].message.starts_with(
        "failed to load the default window icon from the application icon resource: /32x32.png: "))
        << records[0].message;

    // The real asset set supplies the main window's settings; only the icons passed in differ.
    const ShellContext context = build_shell_context(front_end_assets());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Configuring with the empty icon set must leave the window with neither an icon list nor a
    // single icon.
    configure_window(GTK_WINDOW(window), context.main_window(), icons);
    EXPECT_EQ(gtk_window_get_icon_list(GTK_WINDOW(window)), nullptr);
    EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
    gtk_widget_destroy(window);
}

// The context's default icon holds square images of 32, 128 and 256 pixels. They are sorted here
// because their order is not checked, and all three must reach the window's icon list.
TEST_F(ShellWindow, TheWindowIconComesInItsThreeSizes) {
    const ShellContext context = build_shell_context(front_end_assets());
    std::vector<int> sizes;
    for (auto* image : context.default_window_icon.images()) {
        EXPECT_EQ(gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image));
        sizes.push_back(gdk_pixbuf_get_width(image));
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{32, 128, 256}));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    configure_window(GTK_WINDOW(window), context.main_window(), context.default_window_icon);
    GList* set = gtk_window_get_icon_list(GTK_WINDOW(window));
    EXPECT_EQ(g_list_length(set), 3u);
    // The returned list is freed here; the pixbufs it points to are not.
    g_list_free(set);
    gtk_widget_destroy(window);
}

// The removed actions are appended first and the kept ones after, so the check also shows that
// filtering keeps the order of what remains.
TEST_F(ShellWindow, TheContextMenuKeepsEditingAndLosesNewWindowsDownloadsAndNavigation) {
    const WebKitContextMenuAction kept[] = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    };
    const WebKitContextMenuAction removed[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,           WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,             WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,                WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    };
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : removed) webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    for (auto action : kept) webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    // filter_context_menu returns true when something is left to show.
    EXPECT_TRUE(filter_context_menu(menu));
    std::vector<WebKitContextMenuAction> left;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        left.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
    }
    EXPECT_EQ(left, std::vector<WebKitContextMenuAction>(std::begin(kept), std::end(kept)));
    g_object_unref(menu);

    // Nothing but navigation and a separator: no menu at all.
    WebKitContextMenu* navigation = webkit_context_menu_new();
    webkit_context_menu_append(navigation, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK));
    webkit_context_menu_append(navigation, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(navigation, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
    // A separator left over after the removals counts for nothing, so the result is false.
    EXPECT_FALSE(filter_context_menu(navigation));
    g_object_unref(navigation);
}

}  // namespace
}  // namespace ombrelin::app
