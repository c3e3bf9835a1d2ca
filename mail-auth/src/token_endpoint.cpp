#include "mail_auth/token_endpoint.hpp"

#include "mail_core/unicode.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrelin::auth {

namespace asio = boost::asio;

namespace {

struct HttpRequest {
    std::string url;
    std::string body;
    std::filesystem::path ca_file;
    std::chrono::milliseconds total_limit;
};

struct HttpReply {
    bool transferred = false;  // false: the request failed; `failure` says why
    std::string failure;
    long status = 0;
    std::string body;
};

// One request in flight on its own thread. Whoever comes first, the finished transfer or the
// awaiting side's cancellation, takes the completion; an abandoned transfer is stopped by its
// progress callback.
struct Transfer {
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    std::function<void(std::optional<HttpReply>)> completion;

    // Stops the transfer and drops the completion unrun.
    void abandon_silently() {
        abandoned = true;
        std::lock_guard lock(mutex);
        completion = nullptr;
    }

    void complete(std::optional<HttpReply> reply) {
        std::unique_lock lock(mutex);
        auto taken = std::move(completion);
        completion = nullptr;
        lock.unlock();
        if (taken) taken(std::move(reply));
    }
};

// The threads of token requests. A request abandoned by its caller stops within about a second
// (its progress callback sees the flag). When the process ends, every request still running is
// abandoned and its thread joined, so that no transfer outlives the library.
class TransferThreads {
public:
    ~TransferThreads() {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            entry.transfer->abandon_silently();
            entry.thread.join();
        }
    }

    template <typename Body>
    void start(std::shared_ptr<Transfer> transfer, Body body) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](Entry& entry) {
            if (!*entry.finished) return false;
            entry.thread.join();
            return true;
        });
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
    static TransferThreads threads;
    return threads;
}

void initialise_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

int check_abandoned(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(transfer)->abandoned.load() ? 1 : 0;
}

HttpReply perform(HttpRequest& request, Transfer& transfer) {
    initialise_curl();
    HttpReply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        reply.failure = "the HTTP client could not be created";
        return reply;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    // Only a total time limit differs from the client's defaults; TLS peer and host checks stay
    // on, redirects are not followed, and only HTTPS is spoken.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_abandoned);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        reply.transferred = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.failure = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // The form carried the client secret and a code or refresh token.
    explicit_bzero(request.body.data(), request.body.size());
    return reply;
}

// Completes with the reply, or with none when the awaiting side was cancelled first.
template <typename CompletionToken>
auto async_perform(HttpRequest request, CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::optional<HttpReply>)>(
        [](auto handler, HttpRequest job) {
            auto transfer = std::make_shared<Transfer>();
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            // The tracked executor (the work that keeps the caller's io_context running) travels
            // with the posted handler, so the transfer thread never releases it: the caller may
            // tear its io_context down as soon as the handler has run.
            // The handler can only be moved, the completion must be copyable: both wait behind a
            // shared pointer until the completion runs, once.
            using Handler = decltype(handler);
            using Executor = decltype(executor);
            struct Pending {
                Handler waiting;
                Executor work;
            };
            auto pending = std::make_shared<Pending>(Pending{std::move(handler), executor});
            transfer->completion = [pending](std::optional<HttpReply> reply) {
                auto target = asio::prefer(pending->work, asio::execution::outstanding_work.untracked);
                asio::post(target, [waiting = std::move(pending->waiting), reply = std::move(reply),
                                    work = std::move(pending->work)]() mutable {
                    std::move(waiting)(std::move(reply));
                });
            };
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<Transfer>(transfer)](asio::cancellation_type) {
                    if (auto abandoned = weak.lock()) {
                        abandoned->abandoned = true;
                        abandoned->complete(std::nullopt);
                    }
                });
            }
            transfer_threads().start(transfer, [transfer, job = std::move(job)]() mutable {
                HttpReply reply = perform(job, *transfer);
                transfer->complete(std::move(reply));
            });
        },
        token, std::move(request));
}

std::string first_line(const std::string& text) {
    const auto end = text.find('\n');
    if (end == std::string::npos) return text;
    std::string line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::expected<Tokens, AuthError> interpret_reply(const HttpReply& reply) {
    if (reply.status >= 200 && reply.status <= 299) {
        auto tokens = read_tokens(reply.body);
        if (!tokens) return std::unexpected(AuthError::rejected("unexpected token response: " + tokens.error()));
        return std::move(*tokens);
    }
    auto refusal = read_token_error(reply.body);
    if (!refusal) {
        return std::unexpected(AuthError::rejected("HTTP " + std::to_string(reply.status) + " " +
                                                   std::string(http_reason_phrase(reply.status))));
    }
    const std::string line = refusal->error_description ? first_line(*refusal->error_description) : std::string();
    if (line.empty()) return std::unexpected(AuthError::rejected(refusal->error));
    return std::unexpected(AuthError::rejected(refusal->error + ": " + line));
}

Form refresh_form(std::string refresh_token) {
    return {{"grant_type", "refresh_token"}, {"refresh_token", std::move(refresh_token)}};
}

}  // namespace

asio::awaitable<std::expected<Tokens, AuthError>> post_token_form(Form form, OAuthProvider provider, OAuthClient client,
                                                                 TokenEndpointSettings settings) {
    form.emplace_back("client_id", std::string(core::trim_white_space(client.client_id)));
    if (client.client_secret) form.emplace_back("client_secret", *client.client_secret);
    HttpRequest request{token_url(provider, client, settings.hosts), encode_form(form), settings.ca_file,
                        settings.total_limit};
    for (auto& pair : form) explicit_bzero(pair.second.data(), pair.second.size());
    const std::optional<HttpReply> reply = co_await async_perform(std::move(request), asio::use_awaitable);
    if (!reply) co_return std::unexpected(AuthError::cancelled());
    if (!reply->transferred) co_return std::unexpected(AuthError::network(reply->failure));
    co_return interpret_reply(*reply);
}

asio::awaitable<std::expected<Tokens, AuthError>> refresh_token_request(OAuthProvider provider, OAuthClient client,
                                                                       std::string refresh_token,
                                                                       TokenEndpointSettings settings) {
    Form form = refresh_form(std::move(refresh_token));
    if (provider == OAuthProvider::Microsoft) form.emplace_back("scope", std::string(MICROSOFT_SCOPES));
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

asio::awaitable<std::expected<Tokens, AuthError>> refresh_with_scope(OAuthProvider provider, OAuthClient client,
                                                                    std::string refresh_token, std::string scope,
                                                                    TokenEndpointSettings settings) {
    Form form = refresh_form(std::move(refresh_token));
    form.emplace_back("scope", std::move(scope));
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

asio::awaitable<std::expected<Tokens, AuthError>> exchange_code(LoopbackListeners& listeners, std::string expected_state,
                                                               std::string redirect_uri, std::string code_verifier,
                                                               OAuthProvider provider, OAuthClient client,
                                                               TokenEndpointSettings settings, ExchangeTimings timings) {
    const auto deadline = std::chrono::steady_clock::now() + timings.redirect_wait;
    auto code = co_await wait_for_redirect(listeners, std::move(expected_state), deadline, timings.receiver);
    if (!code) co_return std::unexpected(std::move(code.error()));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_return std::unexpected(AuthError::cancelled());
    }
    Form form{{"grant_type", "authorization_code"},
              {"code", std::move(*code)},
              {"redirect_uri", std::move(redirect_uri)},
              {"code_verifier", std::move(code_verifier)},
              {"scope", std::string(provider == OAuthProvider::Google ? GOOGLE_SCOPES : MICROSOFT_SCOPES)}};
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

}  // namespace ombrelin::auth
