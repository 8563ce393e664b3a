// Answers to requests of our own URL schemes (the local content scheme and the bridge scheme):
// one way to build the engine's response, whichever scheme asked.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lumeto::webdata {

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with a response of `status`, `headers` in order and a copy of `body`.
// A Content-Type header also sets the response's content type; a value that is not printable
// ASCII (tab allowed) is sent empty rather than cut or folded.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const ResponseHeaders& headers, std::span<const std::uint8_t> body);
// The same, taking `body` over instead of copying it.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const ResponseHeaders& headers, std::vector<std::uint8_t>&& body);

// Finishes `request` with an engine-level error: the page sees a failed load, no response.
void fail_scheme_request(WebKitURISchemeRequest* request, GQuark domain, const char* message,
                         int code = 0);

}  // namespace lumeto::webdata
