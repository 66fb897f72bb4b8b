#pragma once

#include <string>
#include <vector>

#include "platform/network/HttpClient.h"

namespace qm {

// Sends each request from a short-lived child process (`command`, which runs
// HttpFetchChild over its standard input, a socket it reads the request from
// and writes the answer to), so the transfer's
// libraries (libcurl and the TLS, Kerberos and PKCS#11 stacks it brings) are
// mapped only while that process lives and never stay in this one. For
// requests made seldom, where a process start (a few milliseconds) is nothing
// beside the transfer.
//
// The answer, and every HttpError, are the child's; a child that cannot be
// started, or that ends without a whole answer, is cannotConnectToHost.
// Cancelling kills the child. Thread-safe: each call has a child of its own.
class ChildProcessHttpClient final : public HttpClient {
public:
    explicit ChildProcessHttpClient(std::vector<std::string> command);

    HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override;

private:
    const std::vector<std::string> command_;
};

}  // namespace qm
