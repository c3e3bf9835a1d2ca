// The sanitised and wrapped hostile corpus in the app's own browser engine (WebKitGTK under a
// private Xvfb), with a loopback HTTP server as the only remote host: with remote content
// blocked no script runs and no request reaches the server; with it allowed the remote images
// are fetched, and still no script runs.
#include "mail_render/document.hpp"
#include "mail_render/sanitize.hpp"

#include "hostile_corpus.hpp"

#include <ombrelin_testing/gtk_display_test.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ombrelin::render {
namespace {

// Answers every request with a small PNG and remembers the requested paths.
class LoopbackImageServer {
public:
    // Binds to a loopback port chosen by the system, because the zeroed address asks for port 0.
    // It reads the chosen port back and only then starts serve on its own thread, so any socket
    // failure throws before a thread exists.
    LoopbackImageServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("loopback server");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before join, so the serve loop sees it within one 50 ms poll and returns; the
    // listener is closed only after the thread is gone.
    ~LoopbackImageServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    LoopbackImageServer(const LoopbackImageServer&) = delete;
    LoopbackImageServer& operator=(const LoopbackImageServer&) = delete;

    // The corpus builds its remote addresses from this origin, so every remote reference in it
    // points at this server.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> requests() const {
        // The list is copied under the lock because the serving thread may be appending to it at
        // the same time.
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 50 ms timeout bounds how long a stop request waits; timeouts and errors just
            // loop back to check stop_.
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection >= 0) answer(connection);
        }
    }

    void answer(int connection) {
        // The engine may open a connection ahead and never use it: don't wait on it forever.
        const timeval wait{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the request headers, or until the peer closes, an
        // error occurs or the one-second timeout passes.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const auto got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // A connection that sent nothing is closed without being recorded, so connections the
        // engine opens and never uses do not show up as requests.
        if (request.empty()) {
            close(connection);
            return;
        }
        // The path is the text between the first and second spaces of the request line: for 'GET
        // /img.png HTTP/1.1' it is '/img.png'.
        const auto path_start = request.find(' ') + 1;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request.substr(path_start, request.find(' ', path_start) - path_start));
        }
        // The same bytes answer every path; the tests look only at which paths were asked for.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
            0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
            0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
            0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
            0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 std::to_string(sizeof png) + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
        // process.
        send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        send(connection, png, sizeof png, MSG_NOSIGNAL);
        close(connection);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor writes it on the test thread while serve reads it on the
    // server thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// What a page did while loading: how many script dialogs it opened, and whether it settled rather
// than running into the time limit.
struct PageOutcome {
    int script_dialogs = 0;
    bool finished = false;
};

// One page load: its main loop, the pending settle timer, what the page did.
struct PageRun {
    GMainLoop* loop = nullptr;
    guint settle_timer = 0;
    PageOutcome outcome;
};

// Runs 700 ms after the load finished. It clears the timer id so that load_page does not try to
// remove a source that has already ended.
gboolean on_settled(gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    run->settle_timer = 0;
    run->outcome.finished = true;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
}

// The 60-second guard quits without setting finished, and the tests assert on finished.
gboolean on_give_up(gpointer data) {
    g_main_loop_quit(static_cast<PageRun*>(data)->loop);
    return G_SOURCE_REMOVE;
}

// Only the first finished load arms the settle timer; later load events leave the running timer
// alone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    // Let late style-sheet images and timers have their chance before looking.
    if (event == WEBKIT_LOAD_FINISHED && run->settle_timer == 0) run->settle_timer = g_timeout_add(700, on_settled, run);
}

// Returning TRUE marks the dialog as handled so it is never shown; the counter is what the tests
// read as proof that a script ran.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
    ++static_cast<PageRun*>(data)->outcome.script_dialogs;
    return TRUE;
}

// Loads one page in a fresh engine with no proxy and waits until it has settled.
PageOutcome load_page(const std::string& page) {
    // A fresh ephemeral data manager per load means no cache or cookie carries over between loads,
    // and no-proxy mode sends requests straight to the loopback server.
    PageRun run;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    auto* view = reinterpret_cast<WebKitWebView*>(webkit_web_view_new_with_context(context));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(reinterpret_cast<GtkWindow*>(window), 800, 600);
    gtk_container_add(reinterpret_cast<GtkContainer*>(window), reinterpret_cast<GtkWidget*>(view));
    gtk_widget_show_all(window);

    run.loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_data(view, "load-changed", reinterpret_cast<GCallback>(&on_load_changed), &run, nullptr,
                          GConnectFlags{});
    g_signal_connect_data(view, "script-dialog", reinterpret_cast<GCallback>(&on_script_dialog), &run, nullptr,
                          GConnectFlags{});
    // If the page never settles, this guard ends the loop after 60 seconds with finished still
    // false.
    const guint guard = g_timeout_add_seconds(60, on_give_up, &run);
    webkit_web_view_load_html(view, page.c_str(), nullptr);
    g_main_loop_run(run.loop);

    // Both timers and the signal handlers are removed before run goes out of scope, because each
    // of them holds a pointer to it.
    g_source_remove(guard);
    if (run.settle_timer != 0) g_source_remove(run.settle_timer);
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &run);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    g_object_unref(context);
    g_object_unref(manager);
    return run.outcome;
}

class BrowserEngine : public ombrelin::testing::GtkDisplayTest {
protected:
    // All corpus cases, sanitised and wrapped with one remote setting, as one page.
    std::string corpus_page(bool show_remote) const {
        // Registered under the id that the corpus's cid: images use, so those references can be
        // resolved to the data: URL.
        SanitizeOptions options;
        options.show_remote = show_remote;
        options.inline_images.emplace(testing::test_inline_image_id, testing::test_inline_image_url);
        std::string body;
        for (const auto& c : testing::hostile_corpus(server_.origin())) {
            // Each case is sanitised separately and wrapped in its own div; only the joined body
            // is wrapped into a document.
            body += "<div>" + sanitize_html(c.html, options).html + "</div>";
        }
        return wrap_document(body, show_remote);
    }

    bool requested(const std::string& path) const {
        const auto requests = server_.requests();
        return std::find(requests.begin(), requests.end(), path) != requests.end();
    }

    LoopbackImageServer server_;
};

// Lists every requested path, separated by spaces, for the failure messages.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) all += text + " ";
    return all;
}

// The checks below can only pass for the right reason if the engine does run the raw corpus's
// scripts and load its remote references.
TEST_F(BrowserEngine, RawCorpusRunsScriptsAndLoadsRemoteContent) {
    std::string body;
    for (const auto& c : testing::hostile_corpus(server_.origin())) {
        if (c.html.size() < 10000) body += "<div>" + c.html + "</div>";  // the huge cases only cost time here
    }
    const PageOutcome outcome = load_page("<!DOCTYPE html><html><body>" + body + "</body></html>");
    ASSERT_TRUE(outcome.finished);
    EXPECT_GT(outcome.script_dialogs, 0);
    EXPECT_TRUE(requested("/img.png")) << joined(server_.requests());
}

TEST_F(BrowserEngine, BlockedRemoteContentMeansNoScriptAndNoRequest) {
    const PageOutcome outcome = load_page(corpus_page(false));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.script_dialogs, 0);
    // An empty list covers every remote address in the corpus, not only the image ones.
    EXPECT_EQ(server_.requests(), std::vector<std::string>{}) << joined(server_.requests());
}

TEST_F(BrowserEngine, AllowedRemoteContentLoadsImagesButNoScript) {
    const PageOutcome outcome = load_page(corpus_page(true));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.script_dialogs, 0);
    // Each path comes from a different corpus case: a plain img, a style attribute, an escaped
    // url() in a sheet, and an @import.
    EXPECT_TRUE(requested("/img.png")) << joined(server_.requests());
    EXPECT_TRUE(requested("/css-bg.png")) << joined(server_.requests());
    EXPECT_TRUE(requested("/sheet-bg.png")) << joined(server_.requests());
    EXPECT_TRUE(requested("/import.png")) << joined(server_.requests());
    // Every request must be for an image, so a request for /s.js, /post or /frame fails the test.
    for (const auto& path : server_.requests()) {
        EXPECT_TRUE(path.ends_with(".png")) << path;
    }
}

}  // namespace
}  // namespace ombrelin::render
