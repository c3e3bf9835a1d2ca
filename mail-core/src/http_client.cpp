/*
 * Runs HTTPS requests through libcurl on their own threads and hands the results to Boost.Asio
 * coroutines. http_transfer goes through async_perform, which creates a Transfer, hooks the
 * caller's cancellation slot, and has TransferThreads run perform on a new thread. The finished
 * transfer or a cancellation, whichever first calls Transfer::complete, posts the result to the
 * handler's executor, and the other finds the completion gone. HttpConnections wraps a libcurl
 * share handle, so requests carrying it share connections, TLS sessions and DNS entries under
 * per-kind mutexes. After each transfer, perform overwrites the request's header lines and body
 * with zeros.
 */
#include "mail_core/http_client.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrelin::core {

namespace asio = boost::asio;

namespace {

void initialise_curl() {
    static std::once_flag once;
    // Both create and perform call this, so the global initialisation runs once per process,
    // whichever of them comes first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// libcurl's share handle with one lock per kind of shared data, as its threading rules ask.
struct HttpConnections::State {
    CURLSH* share = nullptr;
    // There is one mutex per curl_lock_data value, indexed by that value.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access kind is ignored: shared and exclusive requests both take the same mutex.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* state) {
        static_cast<State*>(state)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* state) {
        static_cast<State*>(state)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

struct HttpConnectionsAccess {
    // perform uses this to attach the share handle to each easy handle.
    static CURLSH* share(HttpConnections& connections) { return connections.state_->share; }
};

HttpConnections::HttpConnections(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpConnections::~HttpConnections() { curl_share_cleanup(state_->share); }

std::expected<std::shared_ptr<HttpConnections>, std::string> HttpConnections::create() {
    initialise_curl();
    auto state = std::make_unique<State>();
    state->share = curl_share_init();
    if (state->share == nullptr) return std::unexpected(std::string(curl_share_strerror(CURLSHE_NOMEM)));
    // From here on, an early return destroys connections, and its destructor cleans up the share
    // handle.
    std::shared_ptr<HttpConnections> connections(new HttpConnections(std::move(state)));
    CURLSH* share = connections->state_->share;
    // All six options are applied while the list is built, before any code is checked; the first
    // failing code's message is returned.
    for (const CURLSHcode code :
         {curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::lock),
          curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::unlock),
          curl_share_setopt(share, CURLSHOPT_USERDATA, connections->state_.get()),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS)}) {
        if (code != CURLSHE_OK) return std::unexpected(std::string(curl_share_strerror(code)));
    }
    return connections;
}

namespace {

using TransferResult = std::expected<HttpReply, HttpFailure>;

// One request in flight on its own thread. Whoever comes first, the finished transfer or the
// awaiting side's cancellation, takes the completion; an abandoned transfer is stopped by its
// progress callback.
struct Transfer {
    // The progress callback reads this on the transfer thread; cancellation or shutdown sets it
    // from another thread.
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    // Guarded by mutex and emptied once taken, so it runs at most once.
    std::function<void(TransferResult)> completion;

    // Stops the transfer and drops the completion unrun.
    void abandon_silently() {
        // The flag is set before locking, so curl stops even while a completion is being taken.
        abandoned = true;
        std::lock_guard lock(mutex);
        completion = nullptr;
    }

    void complete(TransferResult result) {
        // The completion is taken under the lock but run after unlocking. A second call, from the
        // thread or from cancellation, finds it empty.
        std::unique_lock lock(mutex);
        auto taken = std::move(completion);
        // The explicit reset is needed because a moved-from std::function is not guaranteed to be
        // empty.
        completion = nullptr;
        lock.unlock();
        if (taken) taken(std::move(result));
    }
};

// The threads of the requests. A request abandoned by its caller stops within about a second
// (its progress callback sees the flag). When the process ends, every request still running is
// abandoned and its thread joined, so that no transfer outlives the library.
class TransferThreads {
public:
    ~TransferThreads() {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            // Completions are dropped unrun, so no handler is posted during process teardown.
            entry.transfer->abandon_silently();
            entry.thread.join();
        }
    }

    template <typename Body>
    void start(std::shared_ptr<Transfer> transfer, Body body) {
        std::lock_guard lock(mutex_);
        // Finished threads are joined lazily at each start, so entries holds only running threads
        // plus any finished since the last start.
        std::erase_if(entries_, [](Entry& entry) {
            if (!*entry.finished) return false;
            entry.thread.join();
            return true;
        });
        // The flag lives behind a shared pointer because entries_ may reallocate and move Entry
        // while the thread still writes it.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([body = std::move(body), finished]() mutable {
            body();
            *finished = true;
        });
        entries_.push_back({std::move(thread), std::move(transfer), std::move(finished)});
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<Transfer> transfer;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

TransferThreads& transfer_threads() {
    // A function-local static: it is built on first use and destroyed at process exit, and its
    // destructor joins every thread.
    static TransferThreads threads;
    return threads;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full size lets curl continue; any other value would abort the transfer.
    return size * count;
}

int check_abandoned(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer.
    return static_cast<Transfer*>(transfer)->abandoned.load() ? 1 : 0;
}

// explicit_bzero is used because its writes are not optimised away.
void wipe(std::string& text) { explicit_bzero(text.data(), text.size()); }

// libcurl keeps its own copies of the header lines.
void wipe_and_free(curl_slist* lines) {
    for (curl_slist* line = lines; line != nullptr; line = line->next) explicit_bzero(line->data, std::strlen(line->data));
    curl_slist_free_all(lines);
}

void set_method_and_body(CURL* curl, const HttpRequest& request) {
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        // POSTFIELDS implies POST, and CUSTOMREQUEST swaps the verb (for example PUT) while
        // keeping the body. libcurl does not copy the body, so request.body must live until
        // curl_easy_perform returns.
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

TransferResult perform(HttpRequest& request, Transfer& transfer) {
    initialise_curl();
    CURL* curl = curl_easy_init();
    // The first HttpFailure field is false here and in every failure from perform; only the
    // cancellation path sets it to true.
    if (curl == nullptr) return std::unexpected(HttpFailure{false, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    HttpReply reply;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    // A body goes out at once, without waiting for a "100 Continue".
    if (request.body) headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only https URLs are allowed and redirects are not followed; the peer certificate and the
    // host name are both verified.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
    // Signals are disabled because curl_easy_perform runs off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.connections) curl_easy_setopt(curl, CURLOPT_SHARE, HttpConnectionsAccess::share(*request.connections));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    set_method_and_body(curl, request);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_abandoned);
    // The callback gets the Transfer itself, which the thread lambda keeps alive through its
    // shared pointer.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = curl_easy_perform(curl);
    // This placeholder is always overwritten in the branches below.
    TransferResult result = std::unexpected(HttpFailure{});
    if (code == CURLE_OK) {
        // Any HTTP status, 404 included, counts as success here; the status is read only after a
        // completed transfer.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        result = std::move(reply);
    } else {
        // libcurl's detailed text is preferred, with the generic message for the code as fallback.
        result = std::unexpected(HttpFailure{false, error_text[0] != '\0' ? error_text : curl_easy_strerror(code)});
    }
    curl_easy_cleanup(curl);
    // Cleanup comes first; then the header copies and the request's own header lines and body are
    // zeroed.
    wipe_and_free(headers);
    for (std::string& line : request.headers) wipe(line);
    if (request.body) wipe(*request.body);
    return result;
}

template <typename CompletionToken>
auto async_perform(HttpRequest request, CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(TransferResult)>(
        [](auto handler, HttpRequest job) {
            // The Transfer is shared by the thread body, the completion path and, weakly, the
            // cancellation handler.
            auto transfer = std::make_shared<Transfer>();
            auto slot = asio::get_associated_cancellation_slot(handler);
            // While the transfer runs, the tracked work keeps the caller's io_context from running
            // out of work.
            auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            // The tracked executor (the work that keeps the caller's io_context running) travels
            // with the posted handler, so the transfer thread never releases it: the caller may
            // tear its io_context down as soon as the handler has run.
            // The handler can only be moved, the completion must be copyable (not every C++
            // library has std::move_only_function): both wait behind a shared pointer until the
            // completion runs, once.
            using Handler = decltype(handler);
            using Executor = decltype(executor);
            struct Pending {
                Handler waiting;
                Executor work;
            };
            auto pending = std::make_shared<Pending>(Pending{std::move(handler), executor});
            // The handler is moved out of pending when this runs; complete guarantees that happens
            // only once.
            transfer->completion = [pending](TransferResult result) {
                auto target = asio::prefer(pending->work, asio::execution::outstanding_work.untracked);
                asio::post(target, [waiting = std::move(pending->waiting), result = std::move(result),
                                    work = std::move(pending->work)]() mutable {
                    std::move(waiting)(std::move(result));
                });
            };
            // A caller without a connected cancellation slot can only wait for the transfer to
            // finish or time out.
            if (slot.is_connected()) {
                // The weak pointer keeps the slot from extending the Transfer's life. Cancelling
                // resumes the caller right away with a cancelled failure; the thread's own
                // complete call later finds nothing to run.
                slot.assign([weak = std::weak_ptr<Transfer>(transfer)](asio::cancellation_type) {
                    if (auto abandoned = weak.lock()) {
                        abandoned->abandoned = true;
                        abandoned->complete(std::unexpected(HttpFailure{true, "the request was cancelled"}));
                    }
                });
            }
            // The request is moved into the thread, which completes with whatever perform returns.
            transfer_threads().start(transfer, [transfer, job = std::move(job)]() mutable {
                transfer->complete(perform(job, *transfer));
            });
        },
        token, std::move(request));
}

}  // namespace

asio::awaitable<std::expected<HttpReply, HttpFailure>> http_transfer(HttpRequest request) {
    // When the awaiting coroutine's cancellation slot is connected, it reaches the handler that
    // async_perform assigns.
    co_return co_await async_perform(std::move(request), asio::use_awaitable);
}

// Maps a status code to its standard reason phrase; any code not listed gets a fixed placeholder
// text.
std::string_view http_reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

}  // namespace ombrelin::core
