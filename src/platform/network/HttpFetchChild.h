#pragma once

namespace qm {

class HttpClient;

// The child side of ChildProcessHttpClient: reads one request from `input`
// until its end, sends it with `http` and writes the answer, or the error, to
// `output`, a socket. 0 when an outcome was written; otherwise the process's failure
// status, and the parent reports the request as unanswered.
class HttpFetchChild {
public:
    static int run(HttpClient& http, int input, int output);

    HttpFetchChild() = delete;
};

}  // namespace qm
