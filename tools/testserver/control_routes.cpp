/*
 * Installs the test server's pre-routing step and the "/__control/" endpoints that tests use to
 * steer it. The pre-routing step refuses control paths from callers not on loopback. It then
 * applies any fault set for the path, and otherwise hands the request to the token check. Faults
 * are added by POST "/__control/fault" and used up as matching requests arrive; reset clears them,
 * and the request log can be read back.
 */
#include "routes.h"
#include "server_context.h"

#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace twl::testserver {

namespace {

const std::string kControlPrefix = "/__control/";

// Applies a fault switch set for the request's path, if any.
httplib::Server::HandlerResponse applyFault(ServerContext& context, const httplib::Request& request,
                                            httplib::Response& response)
{
    // Control requests are never faulted or recorded.
    if (request.path.rfind(kControlPrefix, 0) == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    // Every other request is logged, including the ones a fault then answers.
    context.record(request);
    // takeFault uses the fault up for this request, or gives nothing while it is still being
    // skipped or is spent.
    const std::optional<Fault> fault = context.takeFault(request.path);
    if (!fault)
        return httplib::Server::HandlerResponse::Unhandled;
    // The delay comes first, so a delay can be combined with any of the answers below.
    if (fault->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (!fault->redirect.empty() || !fault->body.empty() || fault->status > 0 || fault->malformed) {
        // Answered before the request's body was read: the connection cannot
        // carry another request (its next bytes are that body).
        response.set_header("Connection", "close");
    }
    // Only one answer applies, checked in this order: redirect, body, status, malformed.
    if (!fault->redirect.empty()) {
        response.status = 302;
        response.set_header("Location", fault->redirect);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!fault->body.empty()) {
        // A body with no status is sent as 200.
        response.status = fault->status > 0 ? fault->status : 200;
        response.set_content(fault->body, "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->status > 0) {
        sendError(response, fault->status, QStringLiteral("Injected failure"));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (fault->malformed) {
        response.status = 200;
        // JSON cut off partway, so the client's parser fails.
        response.set_content("{\"data\": {\"token\": ", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled; // only delayed
}

} // namespace

void registerControlRoutes(httplib::Server& server, ServerContext& context)
{
    server.set_pre_routing_handler([&context](const httplib::Request& q, httplib::Response& r) {
        // Checked before faults or tokens, so a remote caller cannot reach any control endpoint.
        if (q.path.rfind(kControlPrefix, 0) == 0 && !isLoopbackRequest(q)) {
            sendError(r, 403, QStringLiteral("Forbidden"));
            return httplib::Server::HandlerResponse::Handled;
        }
        const httplib::Server::HandlerResponse fault = applyFault(context, q, r);
        if (fault == httplib::Server::HandlerResponse::Handled)
            return fault;
        // Only a request that no fault answered reaches the token check.
        return refuseWithoutToken(context, q, r) ? httplib::Server::HandlerResponse::Handled
                                                 : httplib::Server::HandlerResponse::Unhandled;
    });

    // {"path", "status", "delay_ms", "malformed", "redirect", "body", "count",
    //  "skip" (requests of the path let through first)}
    server.Post("/__control/fault", [&context](const httplib::Request& q, httplib::Response& r) {
        const std::optional<QJsonObject> body = readJsonBody(q);
        // A fault without a string "path" is refused, and nothing is added.
        if (!body || !body->value("path").isString())
            return sendError(r, 400, QStringLiteral("A fault needs a \"path\""));
        Fault fault;
        fault.path = body->value("path").toString().toStdString();
        fault.status = body->value("status").toInt(0);
        fault.delayMs = body->value("delay_ms").toInt(0);
        fault.malformed = body->value("malformed").toBool(false);
        fault.redirect = body->value("redirect").toString().toStdString();
        fault.body = body->value("body").toString().toStdString();
        // A count below 1 becomes 1: "count": 0 or -3 gives one use.
        fault.remaining = std::max(1, body->value("count").toInt(1));
        // A negative skip becomes 0.
        fault.skip = std::max(0, body->value("skip").toInt(0));
        context.addFault(std::move(fault));
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    // Every token issued so far is past its expiry.
    server.Post("/__control/tokens/expire", [&context](const httplib::Request&, httplib::Response& r) {
        context.expireAllTokens();
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    server.Post("/__control/reset", [&context](const httplib::Request&, httplib::Response& r) {
        // Clears what the control endpoints have set.
        context.clearControl();
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    server.Get("/__control/requests", [&context](const httplib::Request&, httplib::Response& r) {
        // The log of non-control requests recorded in applyFault.
        sendJson(r, 200, QJsonObject{{"requests", context.requestLog()}});
    });
}

} // namespace twl::testserver
