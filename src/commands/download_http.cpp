/*
 * Performs HTTP requests through libcurl, which is loaded at run time and set up once for the
 * whole process. Each HttpTransfer owns one easy handle, tied to the shared cache of the
 * DownloadClient, and get() may be called on it again for the next address. During a request curl
 * calls back into State: on_header collects the head and passes it on once, on_body then hands
 * over the pieces, and on_progress asks about cancelling. A handler stops the request by its
 * return value, which get() then reports as an error.
 */
#include "commands/download_http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <array>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tarn {
namespace {

// Large reads keep the number of system calls per gigabyte low; the buffer is the same size
// whatever the size of the body.
constexpr long kReceiveBufferSize = 256 * 1024;

// The library's calls, from the library loaded at the first transfer.
struct Curl {
    // The types come from curl's header through decltype alone, so the program does not need the
    // library at link time.
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_share_init) share_init;
    decltype(&curl_share_setopt) share_setopt;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// What all downloads share: the library loaded and set up once, and a cache of name lookups and
// TLS sessions. Connections are not shared: the library does not support that between threads
// running at once.
struct DownloadClient {
    Curl curl;
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

template <typename Call>
bool find_call(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

veld::Result<Curl> load_curl() {
    // Kept loaded for the life of the process.
    void* library = dlopen(kHttpLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return veld::error(std::string("cannot load the HTTP library: ") + dlerror());
    Curl curl{};
    // The chain stops at the first missing name, so dlerror() below still describes that one.
    bool found = find_call(library, "curl_global_init", curl.global_init) &&
                 find_call(library, "curl_easy_strerror", curl.easy_strerror) &&
                 find_call(library, "curl_share_init", curl.share_init) &&
                 find_call(library, "curl_share_setopt", curl.share_setopt) &&
                 find_call(library, "curl_easy_init", curl.easy_init) &&
                 find_call(library, "curl_easy_setopt", curl.easy_setopt) &&
                 find_call(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                 find_call(library, "curl_easy_perform", curl.easy_perform) &&
                 find_call(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                 find_call(library, "curl_slist_append", curl.slist_append) &&
                 find_call(library, "curl_slist_free_all", curl.slist_free_all);
    if (!found) return veld::error(std::string("the HTTP library lacks a call: ") + dlerror());
    return curl;
}

// The access mode is ignored: readers take the mutex exclusively too.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* client) {
    static_cast<DownloadClient*>(client)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* client) {
    static_cast<DownloadClient*>(client)->locks[data].unlock();
}

veld::Result<DownloadClient*> build_client() {
    // A download that reaches the file-size limit must fail with a write error instead of the
    // signal ending the whole program.
    struct sigaction current {};
    // Only the default action is replaced; a handler installed elsewhere stays in force.
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);

    auto curl = load_curl();
    if (!curl) return veld::error(curl.error());
    // Has to precede the other curl calls, and is not meant to be repeated, which the static in
    // download_client() ensures.
    if (CURLcode code = curl->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        return veld::error(curl->easy_strerror(code));
    }
    // Easy handles, the share and the lock callbacks keep pointing into this object, so it must
    // never be freed.
    auto* client = new DownloadClient{*curl, nullptr, {}};  // kept for the life of the process
    client->share = curl->share_init();
    if (!client->share) return veld::error(curl->easy_strerror(CURLE_OUT_OF_MEMORY));
    // The lock callbacks and their client pointer are set before any easy handle uses the share,
    // as downloads on several threads reach it at once.
    curl->share_setopt(client->share, CURLSHOPT_LOCKFUNC, lock_shared);
    curl->share_setopt(client->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
    curl->share_setopt(client->share, CURLSHOPT_USERDATA, client);
    curl->share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl->share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return client;
}

veld::Result<DownloadClient*> download_client() {
    // Built by the first caller while other threads wait. A failure is kept as well: later
    // downloads get the same error without a new attempt.
    static const veld::Result<DownloadClient*> client = build_client();
    return client;
}

std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, whatever the locale, which is enough for header names.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

struct HttpTransfer::State {
    const Curl* curl = nullptr;
    CURL* easy = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};
    // Per request:
    TransferHandlers* handlers = nullptr;
    ResponseHead head;
    bool head_done = false;

    // The easy handle is null when easy_init failed, and then there is nothing to clean up.
    ~State() {
        if (easy) curl->easy_cleanup(easy);
    }

    // Curl calls this once per header line, line ending included. Returning anything but the full
    // length aborts the request, which is how a refused head stops the body from being read.
    static size_t on_header(char* data, size_t size, size_t count, void* self_pointer) {
        auto* self = static_cast<State*>(self_pointer);
        size_t length = size * count;
        // Trailers of a chunked body come here too; the head has been judged by then.
        if (self->head_done) return length;
        std::string_view line(data, length);
        // A status line starts a new head, so a Location seen in an interim answer does not leak
        // into the final one.
        if (line.starts_with("HTTP/")) {
            self->head = ResponseHead{};
            return length;
        }
        // The blank line ends a head, and only now are the status and length asked of curl.
        if (trim_blanks(line).empty()) {
            long status = 0;
            self->curl->easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) return length;  // an interim answer; the real one follows
            self->head.status = status;
            curl_off_t announced = -1;
            // Curl gives -1 when the server announced no length; head.length then stays empty
            // instead of turning into a huge unsigned number.
            if (self->curl->easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                announced >= 0) {
                self->head.length = static_cast<std::uint64_t>(announced);
            }
            const char* type = nullptr;
            if (self->curl->easy_getinfo(self->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
                self->head.content_type = type;
            }
            // Set before the handler runs, so the head is passed on at most once per request.
            self->head_done = true;
            return self->handlers->head(self->head) ? length : 0;
        }
        std::size_t colon = line.find(':');
        // The first Location wins. For "Location: /a/b" the colon is at 8, and the rest is trimmed
        // of its blank and line ending to "/a/b".
        if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "location") &&
            !self->head.location) {
            self->head.location = std::string(trim_blanks(line.substr(colon + 1)));
        }
        return length;
    }

    // Curl also calls this while no data arrives, so a cancel is noticed on a silent server. A
    // nonzero return aborts the request.
    static int on_progress(void* self_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<State*>(self_pointer);
        return self->handlers->cancelled && self->handlers->cancelled() ? 1 : 0;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self_pointer) {
        auto* self = static_cast<State*>(self_pointer);
        size_t length = size * count;
        // Body bytes are refused until the head has been accepted, as the chunk handler relies on
        // what the head handler prepared.
        if (!self->head_done) return 0;
        return self->handlers->chunk(data, length) ? length : 0;
    }
};

// These are defined after State because the unique_ptr needs the complete type to destroy it.
HttpTransfer::HttpTransfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpTransfer::HttpTransfer(HttpTransfer&&) noexcept = default;
HttpTransfer& HttpTransfer::operator=(HttpTransfer&&) noexcept = default;
HttpTransfer::~HttpTransfer() = default;

veld::Result<HttpTransfer> HttpTransfer::open(const std::optional<std::string>& proxy) {
    auto client = download_client();
    if (!client) return veld::error(client.error());
    const Curl& curl = (*client)->curl;
    // Curl keeps raw pointers to the State and its error buffer. It lives on the heap so that they
    // stay valid when the HttpTransfer is moved.
    auto state = std::make_unique<State>();
    state->curl = &curl;
    state->easy = curl.easy_init();
    if (!state->easy) return veld::error(curl.easy_strerror(CURLE_OUT_OF_MEMORY));
    CURL* easy = state->easy;
    // The setopt call is variadic and converts nothing, so numeric options must be passed as long,
    // hence the L suffixes.
    curl.easy_setopt(easy, CURLOPT_SHARE, (*client)->share);
    // Keeps curl from using signals for timeouts, which would be unsafe with downloads on several
    // threads.
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects go back to the caller, which chooses cookies and referrer anew for each address.
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this a proxy's answer to CONNECT would reach on_header and be taken for the server's
    // head.
    curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A peer that vanished without closing is noticed; a slow server is left alone.
    curl.easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, state->error_text);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
    curl.easy_setopt(easy, CURLOPT_XFERINFODATA, state.get());
    // Progress is off by default, and on_progress would then never be called.
    curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (proxy) {
        curl.easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
        // The configured proxy takes every request, as it does the web view's: a host listed in
        // the environment's no_proxy would otherwise be fetched directly.
        curl.easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
    return HttpTransfer(std::move(state));
}

// An HTTP error status is no failure by itself, while a handler that refuses the answer makes one.
// Callers should therefore look at what their handlers recorded before the result. One request at
// a time: the State holds the handlers and the head of the current one.
veld::Result<void> HttpTransfer::get(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                                     TransferHandlers& handlers) {
    State& state = *state_;
    const Curl& curl = *state.curl;
    state.handlers = &handlers;
    state.head = ResponseHead{};
    state.head_done = false;
    // The buffer outlives a request, so it is cleared to keep an old message from explaining a new
    // failure.
    state.error_text[0] = '\0';

    struct curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // "Name:" with nothing after it would remove the header; "Name;" sends it empty.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl.slist_append(list, line.c_str());
    }
    std::string address = request_url_text(url);
    curl.easy_setopt(state.easy, CURLOPT_URL, address.c_str());
    curl.easy_setopt(state.easy, CURLOPT_HTTPGET, 1L);
    // Curl does not copy the list, so it must live until the request is over; the handle is made
    // to forget it before it is freed.
    curl.easy_setopt(state.easy, CURLOPT_HTTPHEADER, list);
    CURLcode code = curl.easy_perform(state.easy);
    curl.easy_setopt(state.easy, CURLOPT_HTTPHEADER, nullptr);
    curl.slist_free_all(list);
    state.handlers = nullptr;
    if (code == CURLE_OK) return {};
    // The buffer's text is more specific than the general one for the code, but curl does not fill
    // it for every error.
    if (state.error_text[0] != '\0') return veld::error(state.error_text);
    return veld::error(curl.easy_strerror(code));
}

}  // namespace tarn
