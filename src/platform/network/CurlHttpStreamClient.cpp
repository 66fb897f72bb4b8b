/*
 * Streams one HTTP request's answer to an HttpStreamReceiver as it arrives: its status once, then
 * body chunks, and the receiver can stop the transfer by refusing either. Each call gets its own
 * easy and multi handle but joins a connection and DNS cache made once per client and locked
 * through Shared's mutexes, so calls on several threads can reuse connections. The callbacks share
 * a StreamTransfer that records activity, cancellation and a stop by the receiver; perform's
 * polling loop reads those flags and the idle limit, and the order of its checks afterwards picks
 * the one error returned, or none.
 */
#include "platform/network/CurlHttpStreamClient.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/network/CurlLibrary.h"

#include "base/Text.h"
#include "platform/network/UrlError.h"

namespace qm {

namespace {

// Reached only once the library was opened.
const CurlLibrary& curlForStreams()
{
    return *CurlLibrary::open();
}

using SteadyClock = std::chrono::steady_clock;

// How often a running transfer looks at its cancellation flag and idle time.
constexpr int kWatchIntervalMs = 10;

// Field names compare case-insensitively, so a caller's "content-type" also keeps the Content-Type
// field from being blanked.
bool hasHeader(const HttpRequest& request, std::string_view name)
{
    const std::string wanted = text::lowercased(name);
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return text::lowercased(header.first) == wanted; });
}

// A line break in a header would let its value write further headers.
bool hasUnsafeHeader(const HttpRequest& request)
{
    return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        const auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
        return header.first.empty() || std::any_of(header.first.begin(), header.first.end(), unsafe) ||
               header.first.find(':') != std::string::npos ||
               std::any_of(header.second.begin(), header.second.end(), unsafe);
    });
}

// Write errors and aborts from the callbacks reach the unknown default, but perform reads the
// transfer's own flags first for those.
PlatformError transportError(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return UrlError::make(UrlError::timedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return UrlError::make(UrlError::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return UrlError::make(UrlError::cannotConnectToHost);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return UrlError::make(UrlError::networkConnectionLost);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UrlError::make(UrlError::unsupportedURL);
    case CURLE_URL_MALFORMAT:
        return UrlError::make(UrlError::badURL);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return UrlError::make(UrlError::badServerResponse);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return UrlError::make(UrlError::secureConnectionFailed);
    default:
        return UrlError::make(UrlError::unknown);
    }
}

// The state of one transfer, shared with libcurl's callbacks.
struct StreamTransfer {
    // Holds references to the token and the receiver, so it lives only as a local of perform.
    StreamTransfer(CURL* handle, const CancellationToken& token, HttpStreamReceiver& target)
        : easy(handle), cancel(token), receiver(target), lastActivity(SteadyClock::now())
    {
    }

    CURL* easy;
    const CancellationToken& cancel;
    HttpStreamReceiver& receiver;
    SteadyClock::time_point lastActivity;
    curl_off_t uploaded = 0;
    // The last counts seen: the progress callback also runs with nothing new, and only a change
    // counts as activity.
    curl_off_t downloaded = 0;
    bool responseReported = false;
    bool stoppedByReceiver = false;
    bool cancelled = false;

    bool finishedEarly() const { return stoppedByReceiver || cancelled; }

    // False when the receiver is to be left alone from now on.
    bool mayDeliver()
    {
        if (cancel.isCancelled()) {
            cancelled = true;
        }
        return !finishedEarly();
    }

    // Marks the response reported before asking the receiver, so a receiver that refuses is never
    // asked again. The status read is 0 when libcurl has none.
    bool reportResponse()
    {
        responseReported = true;
        long status = 0;
        curlForStreams().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (!receiver.receiveResponse(static_cast<int>(status))) {
            stoppedByReceiver = true;
        }
        return !stoppedByReceiver;
    }
};

// Reports the status at the blank line that ends a header block, so a response with no body is
// reported too. For "HTTP/1.1 100 Continue", a blank line, then "HTTP/1.1 200 OK", its fields and
// a blank line, the first blank line is passed over and the second reports 200. Returning 0 aborts
// the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<StreamTransfer*>(user);
    const size_t length = size * count;
    transfer.lastActivity = SteadyClock::now();
    if (!transfer.mayDeliver()) {
        return 0;
    }
    const std::string_view line(data, length);
    if (transfer.responseReported || (line != "\r\n" && line != "\n")) {
        return length;  // a header, or a trailer after the body
    }
    // The blank line closes a header block; an interim 1xx block is followed by
    // the real one.
    long status = 0;
    curlForStreams().easyGetinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) {
        return length;
    }
    return transfer.reportResponse() ? length : 0;
}

// Reports the status first when no blank line has done so, so the receiver always hears it before
// any data.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<StreamTransfer*>(user);
    const size_t length = size * count;
    transfer.lastActivity = SteadyClock::now();
    if (!transfer.mayDeliver()) {
        return 0;
    }
    if (!transfer.responseReported && !transfer.reportResponse()) {
        return 0;
    }
    if (!transfer.receiver.receiveData(std::string_view(data, length))) {
        transfer.stoppedByReceiver = true;
        return 0;
    }
    return length;
}

// Runs periodically even when no bytes move, so a cancellation stops a stalled transfer; a nonzero
// return aborts it.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& transfer = *static_cast<StreamTransfer*>(user);
    if (uploaded != transfer.uploaded || downloaded != transfer.downloaded) {
        transfer.uploaded = uploaded;
        transfer.downloaded = downloaded;
        transfer.lastActivity = SteadyClock::now();
    }
    return transfer.mayDeliver() ? 0 : 1;
}

// libcurl's handle types are all `void`, so each kind names its own deleter.
struct EasyDeleter {
    void operator()(CURL* handle) const { curlForStreams().easyCleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curlForStreams().multiCleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curlForStreams().slistFreeAll(list); }
};

}  // namespace

// The connection and DNS caches that every request shares.
struct CurlHttpStreamClient::Shared {
    // The lock callbacks get this object's address as user data, so it must stay in place; perform
    // keeps it behind a unique pointer.
    Shared()
    {
        share = curlForStreams().shareInit();
        curlForStreams().shareSetopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curlForStreams().shareSetopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curlForStreams().shareSetopt(share, CURLSHOPT_USERDATA, this);
        curlForStreams().shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curlForStreams().shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Shared() { curlForStreams().shareCleanup(share); }

    // One mutex per kind of shared data; the modulo keeps the index inside the array. Shared and
    // exclusive access both take the mutex exclusively.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Shared*>(user)->mutexes[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*>(user)->mutexes[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

CurlHttpStreamClient::CurlHttpStreamClient() = default;

// Defaulted here, where Shared is a complete type, as the unique pointer's deleter needs.
CurlHttpStreamClient::~CurlHttpStreamClient() = default;

// Returns no error on success and when the receiver stopped the transfer; otherwise one error,
// chosen by the checks after the loop.
std::optional<PlatformError> CurlHttpStreamClient::perform(const HttpRequest& request,
                                                           const CancellationToken& cancel,
                                                           HttpStreamReceiver& receiver)
{
    if (cancel.isCancelled()) {
        return UrlError::make(UrlError::cancelled);
    }
    if (hasUnsafeHeader(request)) {
        return UrlError::make(UrlError::unknown);
    }
    if (CurlLibrary::openForTransfers() == nullptr) {
        return UrlError::make(UrlError::unknown);
    }
    // The caches come with the first request: building them sets up TLS.
    std::call_once(sharedMade_, [this] { shared_ = std::make_unique<Shared>(); });
    std::unique_ptr<CURL, EasyDeleter> easy(curlForStreams().easyInit());
    std::unique_ptr<CURLM, MultiDeleter> multi(curlForStreams().multiInit());
    if (!easy || !multi) {
        return UrlError::make(UrlError::unknown);
    }

    // Headers as given, in order; then switch off what libcurl would add on its
    // own (a form content type, "Expect: 100-continue" for larger bodies).
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curlForStreams().slistAppend(headers, (name + ": " + value).c_str());
    }
    // A field with nothing after the colon removes the one libcurl would add itself.
    if (!hasHeader(request, "Content-Type")) {
        headers = curlForStreams().slistAppend(headers, "Content-Type:");
    }
    headers = curlForStreams().slistAppend(headers, "Expect:");
    std::unique_ptr<curl_slist, ListDeleter> headerList(headers);

    StreamTransfer transfer(easy.get(), cancel, receiver);
    // At least 1 ms: a time-out of 0 or less becomes 1 ms, and 2.5 s becomes a connect time-out of
    // 2500 ms.
    const double idleSeconds = std::max(0.001, request.idleTimeout);
    const auto idleLimit =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(idleSeconds));

    CURL* h = easy.get();
    curlForStreams().easySetopt(h, CURLOPT_URL, request.url.c_str());
    curlForStreams().easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curlForStreams().easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    curlForStreams().easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // One request per connection at a time, so a shared connection is never
    // multiplexed between two threads' transfers.
    curlForStreams().easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The proxy's own answer to a CONNECT would otherwise reach onHeader, and its blank line would
    // report the proxy's status as the response's.
    curlForStreams().easySetopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curlForStreams().easySetopt(h, CURLOPT_SHARE, shared_->share);
    curlForStreams().easySetopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curlForStreams().easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(std::ceil(idleSeconds * 1000)));
    if (request.method == "GET") {
        curlForStreams().easySetopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Every method but GET sends a body, with its size given, so an empty one goes out as a
        // Content-Length of 0.
        if (request.method != "POST") {
            curlForStreams().easySetopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curlForStreams().easySetopt(h, CURLOPT_POST, 1L);
        curlForStreams().easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request.body.size()));
        curlForStreams().easySetopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    curlForStreams().easySetopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curlForStreams().easySetopt(h, CURLOPT_HEADERDATA, &transfer);
    curlForStreams().easySetopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curlForStreams().easySetopt(h, CURLOPT_WRITEDATA, &transfer);
    curlForStreams().easySetopt(h, CURLOPT_NOPROGRESS, 0L);
    curlForStreams().easySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curlForStreams().easySetopt(h, CURLOPT_XFERINFODATA, &transfer);

    curlForStreams().multiAddHandle(multi.get(), h);
    bool timedOut = false;
    bool multiFailed = false;
    // Starts at 1 so the loop runs its first turn.
    int running = 1;
    while (running > 0) {
        if (curlForStreams().multiPerform(multi.get(), &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        // A callback that refused has already ended the transfer in libcurl; the flag tells why
        // the loop stopped.
        if (running == 0 || transfer.finishedEarly()) {
            break;
        }
        if (cancel.isCancelled()) {
            transfer.cancelled = true;
            break;
        }
        if (SteadyClock::now() - transfer.lastActivity > idleLimit) {
            timedOut = true;
            break;
        }
        // Returns on socket activity or after kWatchIntervalMs, whichever comes first.
        curlForStreams().multiPoll(multi.get(), nullptr, 0, kWatchIntervalMs, nullptr);
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curlForStreams().multiInfoRead(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    // Detached here, before the handles are freed at return.
    curlForStreams().multiRemoveHandle(multi.get(), h);

    // A cancellation outranks everything else. A receiver's stop comes next and counts as success,
    // though libcurl reports it as a write error or abort. A time-out or multi failure breaks the
    // loop early, when the result code may not be set, so both are checked before it.
    if (transfer.cancelled) {
        return UrlError::make(UrlError::cancelled);
    }
    if (transfer.stoppedByReceiver) {
        return std::nullopt;
    }
    if (timedOut) {
        return UrlError::make(UrlError::timedOut);
    }
    if (multiFailed) {
        return UrlError::make(UrlError::unknown);
    }
    if (result != CURLE_OK) {
        return transportError(result);
    }
    // The receiver hears a status on every success, even when neither callback reported one; its
    // answer no longer matters here.
    if (!transfer.responseReported) {
        transfer.reportResponse();
    }
    return std::nullopt;
}

}  // namespace qm
