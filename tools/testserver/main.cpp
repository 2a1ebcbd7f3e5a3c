// twl-testserver --port N [--seed FILE] [--db FILE] [--hash-rounds N]
//
// The local account server: listens on 127.0.0.1 only, prints
// "listening on 127.0.0.1:N" once it accepts connections (--port 0 picks a
// free port) and runs until SIGINT or SIGTERM.

#include "routes.h"
#include "server_context.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

using namespace twl::testserver;

namespace {

struct Arguments {
    int port = -1;
    QString seed;
    QString db = QStringLiteral(":memory:");
    int hashRounds = ServerContext::kDefaultHashRounds;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "twl-testserver: " << problem << "\n"
              << "usage: twl-testserver --port N [--seed FILE] [--db FILE] [--hash-rounds N]\n";
    std::exit(2);
}

Arguments parse(int argc, char* argv[])
{
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage("missing value for " + option);
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (option == "--port") {
            bool ok = false;
            args.port = value.toInt(&ok);
            if (!ok || args.port < 0 || args.port > 65535)
                usage("bad port");
        } else if (option == "--seed") {
            args.seed = value;
        } else if (option == "--db") {
            args.db = value;
        } else if (option == "--hash-rounds") {
            // Fewer rounds only make seeding quicker for tests.
            bool ok = false;
            args.hashRounds = value.toInt(&ok);
            if (!ok || args.hashRounds < 1)
                usage("bad hash rounds");
        } else {
            usage("unknown option " + option);
        }
    }
    if (args.port < 0)
        usage("--port is required");
    return args;
}

QJsonObject readSeed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the seed file " + path.toStdString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the seed file is not a JSON object: " + error.errorString().toStdString());
    return doc.object();
}

} // namespace

int main(int argc, char* argv[])
{
    const Arguments args = parse(argc, argv);

    // The stop signals are taken by sigwait below, never by a worker thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        ServerContext context(args.db, args.hashRounds);
        if (!args.seed.isEmpty())
            context.seed(readSeed(args.seed));

        httplib::Server server;
        server.set_payload_max_length(kMaxBodyBytes);
        // Answers go out as written: the headers and the body are separate
        // writes, and Nagle's delay would hold each small answer for the
        // client's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        // Every answer carries the server's clock, which clients take their
        // pull markers from.
        server.set_post_routing_handler(
            [](const httplib::Request& request, httplib::Response& response) { setDateHeader(request, response); });
        registerControlRoutes(server, context);
        registerAuthRoutes(server, context);
        registerSyncRoutes(server, context);

        int port = args.port;
        if (port == 0)
            port = server.bind_to_any_port("127.0.0.1");
        else if (!server.bind_to_port("127.0.0.1", port))
            port = -1;
        if (port <= 0) {
            std::cerr << "twl-testserver: cannot listen on 127.0.0.1:" << args.port << "\n";
            return 1;
        }

        std::thread worker([&server] { server.listen_after_bind(); });
        std::cout << "listening on 127.0.0.1:" << port << std::endl;

        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
        worker.join();
    } catch (const std::exception& e) {
        std::cerr << "twl-testserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
