// The local content scheme on a WebKit web context: registration and the request handler.
#pragma once

#include <string>

#include "content/asset_bundle.hpp"
#include "platform/result.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace lumeto::content {

// What the handler captured when it was registered on a context.
struct LocalSchemeHandler {
  AssetBundle assets;
  std::string page_origin;
};

// The engine's callback for one request of the scheme (GTK main thread). Reads the request,
// computes the answer on the worker pool and finishes the request back on the main thread.
void serve_local_request(WebKitURISchemeRequest* request, const LocalSchemeHandler& handler);

// Registers the scheme as secure with the context's security manager, then the handler. Call it
// once per context (the caller keeps that record); fails when the context has no security
// manager.
Status<> register_local_scheme(WebKitWebContext* context, const AssetBundle& assets,
                               std::string page_origin);

}  // namespace lumeto::content
