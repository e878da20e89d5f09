// qlmr-server: the reference marks server. See server/README.md.
//
//   qlmr-server [--config FILE] [--seed FILE]   serve until SIGINT or SIGTERM
//   qlmr-server hash-password                   read a password on stdin, print its argon2id hash
//   qlmr-server seed FILE [--config FILE]       add the marks of FILE when the database has none
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <httplib.h>
#include <pthread.h>

#include "server/config.h"
#include "server/http_server.h"
#include "server/password.h"
#include "server/postgres_store.h"
#include "server/service.h"
#include "server/snapshot_refresher.h"
#include "server/sqlite_store.h"

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: qlmr-server [--config FILE] [--seed FILE]\n"
                 "       qlmr-server hash-password   (the password on stdin)\n"
                 "       qlmr-server seed FILE [--config FILE]\n");
    return 2;
}

int hashPasswordCommand() {
    std::string password;
    if (!std::getline(std::cin, password)) {
        std::fprintf(stderr, "qlmr-server: no password on stdin\n");
        return 1;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::fprintf(stderr, "qlmr-server: the password is empty\n");
        return 1;
    }
    const auto hash = hashPassword(password);
    if (!hash) {
        std::fprintf(stderr, "qlmr-server: hashing failed\n");
        return 1;
    }
    std::printf("%s\n", hash->c_str());
    return 0;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::optional<std::string> loadConfig(ServerConfig& config, const std::string& configFile) {
    if (!configFile.empty())
        if (auto e = loadConfigFile(config, configFile)) return e;
    return applyEnvironment(config, [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
}

bool seedFrom(MarksService& service, const std::string& path) {
    std::string text;
    if (!readFile(path, text)) {
        std::fprintf(stderr, "qlmr-server: cannot read %s\n", path.c_str());
        return false;
    }
    int added = 0;
    if (auto e = seedMarks(service, text, unixNow(), added)) {
        std::fprintf(stderr, "qlmr-server: %s: %s\n", path.c_str(), e->c_str());
        return false;
    }
    std::fprintf(stderr, "qlmr-server: %d marks added from %s\n", added, path.c_str());
    return true;
}

// Writes the address through a temporary file, so a reader never sees half of it.
bool writeUrlFile(const std::string& path, const std::string& url) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << url << '\n')) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
    std::string configFile, seedFile;
    bool seedOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "hash-password" && i == 1 && argc == 2) return hashPasswordCommand();
        if (a == "seed" && i == 1 && i + 1 < argc) {
            seedOnly = true;
            seedFile = argv[++i];
        } else if (a == "--config" && i + 1 < argc) {
            configFile = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            seedFile = argv[++i];
        } else {
            return usage();
        }
    }

    ServerConfig config;
    if (auto e = loadConfig(config, configFile)) {
        std::fprintf(stderr, "qlmr-server: %s\n", e->c_str());
        return 2;
    }
    if (seedFile.empty()) seedFile = config.seedFile;
    if (config.passwordHash.empty()) {
        std::fprintf(stderr, "qlmr-server: no password_hash configured: /qlmr/auth refuses every password\n");
    } else if (!passwordHashUsable(config.passwordHash)) {
        std::fprintf(stderr, "qlmr-server: password_hash is not a usable argon2id hash\n");
        return 2;
    }

    std::string error;
    const std::string where = config.databaseUrl.empty() ? config.dbPath : "the database";
    auto store = config.databaseUrl.empty() ? openSqliteStore(config.dbPath, error)
                                            : openPostgresStore(config.databaseUrl, error);
    if (!store) {
        std::fprintf(stderr, "qlmr-server: %s\n", error.c_str());
        return 1;
    }
    MarksService service(config, *store);
    if (!seedFile.empty() && !seedFrom(service, seedFile)) return 1;
    if (seedOnly) return 0;
    if (!rebuildSnapshot(service)) {
        std::fprintf(stderr, "qlmr-server: cannot read the marks from %s\n", where.c_str());
        return 1;
    }
    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread
    // (the refresher and the HTTP pool) inherits the blocked mask, so it is blocked before
    // the first of them starts: a thread that left them unblocked would take the signal
    // and end the process at once, cutting off the requests in progress.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Writes through other instances (or other processes on the same SQLite file) reach
    // this instance's snapshot through the refresher.
    SnapshotRefresher refresher(service);

    MarksHttpServer server;
    setUpHttpServer(server, service, unixNow);
    int port = config.listenPort;
    if (port == 0) port = server.bind_to_any_port(config.listenHost);
    else if (!server.bind_to_port(config.listenHost, port)) port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "qlmr-server: cannot listen on %s:%d\n", config.listenHost.c_str(), config.listenPort);
        return 1;
    }
    const std::string host = config.listenHost.find(':') != std::string::npos ? "[" + config.listenHost + "]"
                                                                               : config.listenHost;
    const std::string url = "http://" + host + ":" + std::to_string(port);
    if (!config.urlFile.empty() && !writeUrlFile(config.urlFile, url)) {
        std::fprintf(stderr, "qlmr-server: cannot write %s\n", config.urlFile.c_str());
        return 1;
    }
    std::fprintf(stderr, "qlmr-server: listening on %s\n", url.c_str());

    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        stopping = true;
        server.stop();
    });
    const bool ok = server.listen_after_bind();
    // listen ended on its own (an error): wake the stopper so it can be joined.
    if (!stopping) kill(getpid(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "qlmr-server: stopped\n");
    return ok ? 0 : 1;
}
