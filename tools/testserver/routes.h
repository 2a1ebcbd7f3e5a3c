#pragma once

#include <httplib.h>

namespace twl::testserver {

class ServerContext;

// Each area of the server registers its endpoints (under "/api") here.
void registerAuthRoutes(httplib::Server& server, ServerContext& context);
// Push and pull of the synchronised tables, with their own test switches.
void registerSyncRoutes(httplib::Server& server, ServerContext& context);
// Before a request's body is read: a sync request without a valid token is
// answered 401 at once (its body is never read). True when answered.
bool refuseWithoutToken(ServerContext& context, const httplib::Request& request, httplib::Response& response);
// The Date header of an answer about to go: the server's clock, or what the
// "/__control/sync/date" switch set for the next answers of "/api/".
void setDateHeader(const httplib::Request& request, httplib::Response& response);
// Fault switches and the request log, for tests; loopback callers only.
void registerControlRoutes(httplib::Server& server, ServerContext& context);

} // namespace twl::testserver
