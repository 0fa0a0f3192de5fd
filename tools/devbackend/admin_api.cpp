// The admin interface: plain HTTP on loopback, every request with "Authorization: Bearer <token>".
#include "backend_internal.h"
#include "server.h"

#include <httplib.h>

#include <stdexcept>

namespace zarvo::devbackend {

namespace {

using OJson = nlohmann::ordered_json;

// Every admin reply, including errors, is JSON pretty-printed with an indent of 2.
void reply(httplib::Response &res, int status, const OJson &body) {
    res.status = status;
    res.set_content(body.dump(2), "application/json");
}

// An empty body counts as {}. A body that does not parse, or parses to something other than an
// object, throws std::invalid_argument, which the exception handler turns into a 400 reply.
OJson bodyOf(const httplib::Request &req) {
    if (req.body.empty()) return OJson::object();
    OJson j = OJson::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::invalid_argument("the body must be a JSON object");
    return j;
}

}  // namespace

// Registers all routes and handlers here. Nothing listens until bind() and then run() are called.
AdminServer::AdminServer(Backend &backend, Faults &faults, std::string token)
    : backend_(backend), faults_(faults), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
    server_->set_payload_max_length(kMaxBodyBytes);
    // Runs before any route. Only an exact "Bearer <token>" header passes. Anything else gets a
    // 401 reply, and Handled stops routing, so no handler runs.
    server_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("Authorization") != "Bearer " + token_) {
            reply(res, 401, {{"error", "missing or wrong bearer token"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Turns what a handler throws into a reply: bad input (invalid_argument, Refusal, or a JSON
    // value of the wrong type) gives 400, and any other std::exception gives 500 with its message.
    // An exception not derived from std::exception, or an empty pointer, reaches the generic 500
    // reply at the end.
    server_->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::invalid_argument &e) {
            reply(res, 400, {{"error", e.what()}});
            return;
        } catch (const Refusal &e) {
            reply(res, 400, {{"error", e.what()}});
            return;
        } catch (const nlohmann::json::type_error &e) {
            reply(res, 400, {{"error", std::string("a value has the wrong type: ") + e.what()}});
            return;
        } catch (const std::exception &e) {
            reply(res, 500, {{"error", e.what()}});
            return;
        }
        reply(res, 500, {{"error", "internal error"}});
    });

    using Req = const httplib::Request &;
    using Res = httplib::Response &;
    server_->Get("/admin/state", [this](Req, Res res) {
        OJson state = backend_.state();
        // The fault description is turned into ordered JSON by dumping it and parsing it again, so
        // it can be nested in the state object.
        state["faults"] = OJson::parse(faults_.describe().dump());
        reply(res, 200, state);
    });
    server_->Post("/admin/faults", [this](Req req, Res res) {
        // This body skips bodyOf. Parsing without exceptions gives a discarded value for an empty
        // or malformed body, and that value is passed on to faultRuleFromJson.
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        faults_.add(faultRuleFromJson(body));
        reply(res, 200, OJson::parse(faults_.describe().dump()));
    });
    server_->Delete("/admin/faults", [this](Req, Res res) {
        faults_.clear();
        reply(res, 200, {{"cleared", true}});
    });
    server_->Post("/admin/faults/release", [this](Req, Res res) { reply(res, 200, {{"released", faults_.release()}}); });
    server_->Post("/admin/membership", [this](Req req, Res res) {
        const OJson b = bodyOf(req);
        backend_.scriptMembership(adminText(b, "deviceID"), static_cast<int>(adminInteger(b, "pending", 0, 0, 1000000)),
                                  adminText(b, "then"));
        reply(res, 200, {{"scripted", true}});
    });
    server_->Delete("/admin/membership", [this](Req, Res res) {
        backend_.clearMembershipScripts();
        reply(res, 200, {{"cleared", true}});
    });
    server_->Post("/admin/quellan", [this](Req req, Res res) { reply(res, 200, backend_.createQuellanPass(bodyOf(req))); });
    server_->Post("/admin/devices", [this](Req req, Res res) { reply(res, 200, backend_.addSimulatedDevice(bodyOf(req))); });
    server_->Post("/admin/pending", [this](Req req, Res res) { reply(res, 200, backend_.simulatePendingRequest(bodyOf(req))); });
    server_->Post("/admin/answers", [this](Req req, Res res) { reply(res, 200, backend_.scriptAnswer(bodyOf(req))); });
    server_->Delete("/admin/answers", [this](Req, Res res) {
        backend_.clearScriptedAnswers();
        reply(res, 200, {{"cleared", true}});
    });
    server_->Post("/admin/warnings", [this](Req req, Res res) { reply(res, 200, backend_.publishWarning(bodyOf(req))); });
    server_->Delete("/admin/warnings", [this](Req, Res res) {
        backend_.clearWarnings();
        reply(res, 200, {{"cleared", true}});
    });
    server_->Post("/admin/notifications", [this](Req req, Res res) { reply(res, 200, backend_.publishNotification(bodyOf(req))); });
    server_->Delete("/admin/notifications", [this](Req, Res res) {
        backend_.clearNotifications();
        reply(res, 200, {{"cleared", true}});
    });
    server_->Put("/admin/faq", [this](Req req, Res res) {
        backend_.setFaq(bodyOf(req));
        reply(res, 200, {{"set", true}});
    });
    server_->Post("/admin/vpn/fast-forward", [this](Req req, Res res) { reply(res, 200, backend_.fastForwardVpn(bodyOf(req))); });
    server_->Post("/admin/demo/join", [this](Req req, Res res) { reply(res, 200, backend_.demoJoin(bodyOf(req))); });
    server_->Post("/admin/demo/populate", [this](Req req, Res res) { reply(res, 200, backend_.demoPopulate(bodyOf(req))); });
    // Returns the ID of the demo network, whether it was just created or already existed.
    server_->Post("/admin/demo/seed", [this](Req, Res res) { reply(res, 200, {{"networkID", backend_.seedDemo()}}); });
}

AdminServer::~AdminServer() = default;

int AdminServer::bind(const std::string &host, int port) {
    // With port 0, httplib picks a free port and returns it, or -1. Otherwise the requested port
    // is returned on success, and -1 on failure.
    return port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
}

// Blocks, serving requests, until stop() is called from another thread, and it needs a successful
// bind() first.
void AdminServer::run() { server_->listen_after_bind(); }
bool AdminServer::running() const { return server_->is_running(); }
void AdminServer::stop() { server_->stop(); }

}  // namespace zarvo::devbackend
