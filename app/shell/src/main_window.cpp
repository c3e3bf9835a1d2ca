// The main window: an undecorated GTK window around the web view. The page draws its own title
// bar and moves the window through the bridge; resizing by the edges stays with the shell: thin
// bands along the edges, above the page, start the window manager's resize.
#include "shell_state.hpp"

#include <array>

namespace ombrelin::app {
namespace {

using State = GtkShell::State;

constexpr int edge_band = 5;     // pixels along each side
constexpr int corner_size = 14;  // the square of each corner

// Describes one resize band: the window edge it drags, its alignment inside the overlay (FILL
// stretches it along a side) and the name of the cursor shown over it.
struct Edge {
    GdkWindowEdge edge;
    GtkAlign halign;
    GtkAlign valign;
    const char* cursor;
};

// The four sides come first and the four corners after them. Because later overlay children sit
// above earlier ones, the corners cover the ends of the side bands.
constexpr std::array<Edge, 8> edges{{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
}};

bool is_corner(GdkWindowEdge edge) {
    return edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_NORTH_EAST ||
           edge == GDK_WINDOW_EDGE_SOUTH_WEST || edge == GDK_WINDOW_EDGE_SOUTH_EAST;
}

gboolean on_edge_press(GtkWidget* band, GdkEventButton* event, gpointer data) {
    // Only a single press of the primary button starts a resize. Double clicks, other buttons and
    // releases return FALSE so the event propagates.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    // The edge was stored on the band as an int pointer by edge_band_widget.
    const auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(band), "edge")));
    gtk_window_begin_resize_drag(GTK_WINDOW(data), edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

void on_edge_realize(GtkWidget* band, gpointer data) {
    const auto* edge = static_cast<const Edge*>(data);
    // The cursor is set on realize because the band has no GdkWindow before then. The GdkWindow
    // keeps its own reference, so ours is dropped.
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(band), edge->cursor);
    gdk_window_set_cursor(gtk_widget_get_window(band), cursor);
    if (cursor != nullptr) g_object_unref(cursor);
}

GtkWidget* edge_band_widget(const Edge& edge, GtkWindow* window) {
    GtkWidget* band = gtk_event_box_new();
    gtk_widget_set_app_paintable(band, TRUE);
    gtk_widget_set_halign(band, edge.halign);
    gtk_widget_set_valign(band, edge.valign);
    const bool corner = is_corner(edge.edge);
    // Sides stretch along their length (-1 leaves that size free) and are edge_band thick, while
    // corners are fixed squares. For example, the north band asks for -1×5 and the north-west band
    // asks for 14×14.
    const int width = corner ? corner_size : (edge.halign == GTK_ALIGN_FILL ? -1 : edge_band);
    const int height = corner ? corner_size : (edge.valign == GTK_ALIGN_FILL ? -1 : edge_band);
    gtk_widget_set_size_request(band, width, height);
    g_object_set_data(G_OBJECT(band), "edge", GINT_TO_POINTER(static_cast<int>(edge.edge)));
    // This tag is how on_window_state picks the bands out from among the overlay's children.
    g_object_set_data(G_OBJECT(band), "resize-band", GINT_TO_POINTER(1));
    g_signal_connect(band, "button-press-event", G_CALLBACK(on_edge_press), window);
    // The pointer refers to an entry of the constant edges array, which exists for the whole
    // program.
    g_signal_connect(band, "realize", G_CALLBACK(on_edge_realize), const_cast<Edge*>(&edge));
    return band;
}

// No resize bands while the window fills the screen.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& state = *static_cast<State*>(data);
    // maximized is kept for window_toggle_maximize. The bands hide when the window is either
    // maximized or fullscreen.
    state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool bands = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
    // The window's only child is the overlay built by create_main_window. Its children are the web
    // view and any bands.
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(state.window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* widget = static_cast<GtkWidget*>(child->data);
        if (g_object_get_data(G_OBJECT(widget), "resize-band") != nullptr) gtk_widget_set_visible(widget, bands);
    }
    // Only the list is freed; the list holds no references to the widgets.
    g_list_free(children);
    return FALSE;
}

// The view's presses, remembered for the page's request to move the window.
gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& press = static_cast<State*>(data)->press;
    if (event->type == GDK_BUTTON_PRESS) {
        // held stays true until the same button is released, so a page request to start dragging
        // works only while that press lasts.
        press = PointerPress{event->button, event->x_root, event->y_root, event->time, true};
    } else if (event->type == GDK_BUTTON_RELEASE && event->button == press.button) {
        press.held = false;
    }
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    // Clearing these pointers makes later window operations and present requests do nothing.
    // Quitting the loop makes closing the main window end the app.
    auto& state = *static_cast<State*>(data);
    state.window = nullptr;
    state.view = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

void configure_window(GtkWindow* window, const WindowConfig& config, const WindowIcons& icons) {
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // Only the minimum size is passed as a geometry hint. The default size is a starting size, not
    // a limit.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    GList* icon_list = nullptr;
    for (auto* image : icons.images()) icon_list = g_list_append(icon_list, image);
    // GTK keeps its own copy of the list and references the images, so only the temporary list is
    // freed here.
    gtk_window_set_icon_list(window, icon_list);
    g_list_free(icon_list);
}

GtkWidget* create_main_window(State& state) {
    const auto& config = state.main_window();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window);
    configure_window(gtk_window, config, state.context->default_window_icon);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(state.view));
    // The view is the overlay's main child, and the bands are placed above it only when the window
    // is resizable.
    if (config.resizable) {
        for (const auto& edge : edges) gtk_overlay_add_overlay(GTK_OVERLAY(overlay), edge_band_widget(edge, gtk_window));
    }
    gtk_container_add(GTK_CONTAINER(window), overlay);
    // Only the overlay's contents are shown here; the window itself is shown later by the set-up
    // hook.
    gtk_widget_show_all(overlay);

    // Both presses and releases go to on_view_button to keep press.held current. It returns FALSE,
    // so the page still receives them.
    g_signal_connect(state.view, "button-press-event", G_CALLBACK(on_view_button), &state);
    g_signal_connect(state.view, "button-release-event", G_CALLBACK(on_view_button), &state);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &state);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &state);
    if (state.options.automation) {
        // In automation mode, a page call to window.close() (the view's close signal) destroys the
        // window, and on_destroy then ends the loop.
        g_signal_connect_swapped(state.view, "close", G_CALLBACK(gtk_widget_destroy), window);
    }
    state.window = window;
    return window;
}

void present_main_window(State& state) {
    // Does nothing until the set-up hook has shown the window, so an early request cannot reveal
    // the window before set-up finishes.
    if (state.window == nullptr || !gtk_widget_get_visible(state.window)) return;
    gtk_window_deiconify(GTK_WINDOW(state.window));
    gtk_window_present(GTK_WINDOW(state.window));
}

void run_window_operation(State& state, ShellOperation operation) {
    if (state.window == nullptr) return;
    auto* window = GTK_WINDOW(state.window);
    switch (operation) {
    case ShellOperation::window_minimize:
        gtk_window_iconify(window);
        break;
    case ShellOperation::window_toggle_maximize:
        // Relies on the state tracked by on_window_state instead of querying GTK.
        if (state.maximized) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
        break;
    case ShellOperation::window_close:
        // Behaves like the window's close button, so destruction, and the loop's end through
        // on_destroy, follow from there.
        gtk_window_close(window);
        break;
    case ShellOperation::window_start_dragging:
        // Only while the button of the press is still down: a click that has already ended
        // moves nothing.
        if (state.press.held) {
            gtk_window_begin_move_drag(window, static_cast<gint>(state.press.button), static_cast<gint>(state.press.x_root),
                                       static_cast<gint>(state.press.y_root), state.press.time);
        }
        break;
    default:
        break;
    }
}

}  // namespace ombrelin::app
