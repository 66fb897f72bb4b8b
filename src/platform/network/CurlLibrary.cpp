/*
 * Loads libcurl at run time by its run-time soname and binds every entry point the program calls
 * into one process-wide table. open() runs the load once and caches its result, a failure
 * included. openForTransfers() also runs the library's global initialisation once before handing
 * the table out. Callers get nullptr when the library cannot be opened or when any one symbol
 * fails to bind, and they must check for it.
 */
#include "platform/network/CurlLibrary.h"

#include <mutex>
#include <string>

#include "base/LibraryBinder.h"

namespace qm {

namespace {

// The name the run-time package installs, whatever the development files link.
constexpr const char* kSoname = "libcurl.so.4";

}  // namespace

const CurlLibrary* CurlLibrary::load()
{
    LibraryBinder library(kSoname, "no transfers can be made");
    if (!library.isOpen()) {
        return nullptr;
    }
    // Static, so the bound table outlives the local binder and the returned pointer stays valid
    // for the whole run.
    static CurlLibrary curl;
    library.bind(curl.globalInit, "curl_global_init");
    library.bind(curl.easyInit, "curl_easy_init");
    library.bind(curl.easyCleanup, "curl_easy_cleanup");
    library.bind(curl.easySetoptV, "curl_easy_setopt");
    library.bind(curl.easyGetinfoV, "curl_easy_getinfo");
    library.bind(curl.slistAppend, "curl_slist_append");
    library.bind(curl.slistFreeAll, "curl_slist_free_all");
    library.bind(curl.multiInit, "curl_multi_init");
    library.bind(curl.multiAddHandle, "curl_multi_add_handle");
    library.bind(curl.multiRemoveHandle, "curl_multi_remove_handle");
    library.bind(curl.multiPerform, "curl_multi_perform");
    library.bind(curl.multiPoll, "curl_multi_poll");
    library.bind(curl.multiInfoRead, "curl_multi_info_read");
    library.bind(curl.multiCleanup, "curl_multi_cleanup");
    library.bind(curl.shareInit, "curl_share_init");
    library.bind(curl.shareSetoptV, "curl_share_setopt");
    library.bind(curl.shareCleanup, "curl_share_cleanup");
    library.bind(curl.url, "curl_url");
    library.bind(curl.urlSet, "curl_url_set");
    library.bind(curl.urlGet, "curl_url_get");
    library.bind(curl.urlCleanup, "curl_url_cleanup");
    library.bind(curl.freeText, "curl_free");
    // A library without one of them stays mapped: its handles may be half made.
    return library.allBound() ? &curl : nullptr;
}

const CurlLibrary* CurlLibrary::open()
{
    // A function-local static is initialised exactly once, even with racing threads, so a missing
    // library is not retried on later calls.
    static const CurlLibrary* const curl = load();
    return curl;
}

const CurlLibrary* CurlLibrary::openForTransfers()
{
    const CurlLibrary* curl = open();
    // curl_global_init must not run on two threads at once.
    static std::once_flag once;
    if (curl != nullptr) {
        // When the library is missing the flag is never consumed, and the global initialisation is
        // simply never attempted.
        std::call_once(once, [curl] { curl->globalInit(CURL_GLOBAL_DEFAULT); });
    }
    return curl;
}

}  // namespace qm
