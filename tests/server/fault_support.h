// Helpers for the marks server's fault tests: qlmr-server run as a process of its own on a
// free loopback port, raw bytes sent to it, and signed writes made the way the client makes
// them. Every process started here is killed when its owner goes, and with the test
// program when that dies first.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "marks/identity.h"
#include "marks/wire.h"
#include "server/http_server.h"
#include "server/password.h"
#include "server_support.h"

extern char** environ;

namespace fault {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kPassword = "故障 password";

inline const std::string& passwordHash() {
    static const std::string hash = hashPassword(kPassword, ArgonCost{1, 256, 1}).value();
    return hash;
}

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// qlmr-server with its configuration, database, url file and log in one folder. start()
// may be called again after kill9() or stop(): the database stays.
class ServerProcess {
public:
    ServerProcess(std::string dir, std::vector<std::string> settings)
        : dir_(std::move(dir)), settings_(std::move(settings)) {}
    ~ServerProcess() { kill9(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server and waits until it lists the marks; false (with the reason added
    // as a test failure) when it does not within 20 s.
    bool start() {
        if (pid_ > 0) kill9();
        const std::string conf = dir_ + "/server.conf", url = dir_ + "/url";
        {
            std::ofstream out(conf, std::ios::trunc);
            out << "listen = 127.0.0.1:0\n"
                << "db = " << dir_ << "/marks.db\n"
                << "password_hash = " << passwordHash() << "\n"
                << "url_file = " << url << "\n";
            for (const std::string& s : settings_) out << s << "\n";
        }
        std::remove(url.c_str());
        // Everything the child needs is built before fork: the parent has other threads.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("QLMR_", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string bin = QLMR_SERVER_BIN, flag = "--config", confArg = conf;
        char* argv[] = {bin.data(), flag.data(), confArg.data(), nullptr};
        const std::string logPath = dir_ + "/server.log";
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(log);
        if (pid_ < 0) {
            ADD_FAILURE() << "fork failed";
            return false;
        }
        const auto begin = Clock::now();
        while (secondsSince(begin) < 20) {
            if (!running()) break;
            std::ifstream in(url);
            std::string line;
            if (std::getline(in, line) && line.rfind("http://127.0.0.1:", 0) == 0) {
                port_ = std::stoi(line.substr(line.rfind(':') + 1));
                httplib::Client c("127.0.0.1", port_);
                c.set_connection_timeout(2);
                c.set_read_timeout(2);
                if (auto r = c.Get("/qlmr/marks"); r && r->status == 200) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "qlmr-server did not come up; its log:\n" << log_();
        kill9();
        return false;
    }
    void kill9() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // SIGTERM; true when the server stopped as it should (its workers done, status 0)
    // within 10 s; else it is killed.
    bool stop() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGTERM);
        const auto begin = Clock::now();
        int status = 0;
        while (secondsSince(begin) < 10) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (WIFSIGNALED(status)) ADD_FAILURE() << "the server ended by signal " << WTERMSIG(status);
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill9();
        return false;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The server's peak resident memory (VmHWM) in KiB, 0 when unknown.
    long peakKiB() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }
    int port() const { return port_; }
    std::string log_() const {
        std::ifstream in(dir_ + "/server.log");
        std::ostringstream s;
        s << in.rdbuf();
        const std::string all = s.str();
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }

private:
    std::string dir_;
    std::vector<std::string> settings_;
    pid_t pid_ = -1;
    int port_ = 0;
};

inline httplib::Client client(int port, int readSeconds = 10) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(4);
    c.set_read_timeout(readSeconds);
    return c;
}

// The marks the server lists, by identity; empty with ok false when the GET failed.
struct Listing {
    bool ok = false;
    std::map<std::string, cloudMark> marks;
    std::string body;
};
inline Listing list(int port) {
    Listing l;
    auto r = client(port).Get("/qlmr/marks");
    if (!r || r->status != 200) return l;
    marksReply m;
    if (decodeMarksReply(r->body, m) || !m.OK) return l;
    l.ok = true;
    l.body = r->body;
    for (const cloudMark& c : m.Marks) l.marks.emplace(c.Ident, c);
    return l;
}

inline std::string login(int port) {
    auto r = client(port).Post("/qlmr/auth", authBody(kPassword), "application/json");
    if (!r || r->status != 200) return {};
    authReply a;
    if (decodeAuthReply(r->body, a) || !a.OK) return {};
    return a.Token;
}

// One signed mark or unmark, kept whole so that it can be sent again as it was.
struct SignedWrite {
    std::string path;
    std::string body;
    httplib::Headers headers;
};
inline SignedWrite signedWrite(const std::string& token, bool mark, const std::string& name, std::int64_t ts) {
    const std::string suffix = mark ? "/mark" : "/unmark";
    const std::string t = std::to_string(ts);
    return {"/qlmr" + suffix, markBody(name, "Fault Publisher"),
            {{"X-Admin-Token", token}, {"X-Timestamp", t}, {"X-Signature", requestSignature(token, t, suffix)}}};
}
// The reply's status; 0 when no reply came (the connection failed or the server went).
inline int send(int port, const SignedWrite& w) {
    auto r = client(port).Post(w.path, w.headers, w.body, "application/json");
    return r ? r->status : 0;
}

inline std::string identOfProgram(const std::string& name) { return identOf(name, "Fault Publisher"); }

// A loopback TCP connection to the server, closed by its scope.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sends all of bytes; false when the server closed or reset the connection first.
    bool sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void closeWriting() { ::shutdown(fd_, SHUT_WR); }
    // Ends the connection with a reset instead of a close.
    void reset() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd_);
        fd_ = -1;
    }
    // True when the server has closed (or reset) the connection within the time given.
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        char buf[4096];
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

// What the server answered to raw bytes: status 0 when it closed the connection without
// a reply, -1 when it neither answered nor closed within the time allowed.
struct RawReply {
    int status = -1;
    std::string head;
    std::string body;
};

// Sends bytes on a new connection (from a thread of its own, so that a server refusing
// early never leaves the sender stuck), optionally closes the sending side, and reads one
// reply: its head and as much body as its Content-Length gives.
inline RawReply exchange(int port, const std::string& bytes, bool closeWriting = false,
                         std::chrono::milliseconds limit = 5s) {
    RawReply out;
    Connection c(port);
    if (!c.ok()) return out;
    std::thread sender([&] {
        c.sendAll(bytes);
        if (closeWriting) c.closeWriting();
    });
    std::string got;
    const auto until = Clock::now() + limit;
    bool closed = false;
    std::size_t need = std::string::npos;
    while (Clock::now() < until) {
        const auto headEnd = got.find("\r\n\r\n");
        if (headEnd != std::string::npos && need == std::string::npos) {
            need = headEnd + 4;
            const std::string head = got.substr(0, headEnd);
            std::string lower = head;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (auto p = lower.find("\r\ncontent-length:"); p != std::string::npos)
                need += std::stoul(head.substr(p + 17));
        }
        if (need != std::string::npos && got.size() >= need) break;
        pollfd p{c.fd(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::shutdown(c.fd(), SHUT_RDWR);  // ends a sender the server stopped reading from
    sender.join();
    if (got.rfind("HTTP/1.", 0) == 0 && got.size() >= 12) {
        out.status = std::atoi(got.c_str() + 9);
        const auto headEnd = got.find("\r\n\r\n");
        out.head = got.substr(0, headEnd);
        // The body as its Content-Length gives it; a reply that follows is not part of it.
        if (headEnd != std::string::npos) out.body = got.substr(headEnd + 4, need - (headEnd + 4));
    } else if (closed) {
        out.status = 0;
    }
    return out;
}

inline std::string replyText(const RawReply& r) {
    if (r.status == 0) return "closed without a reply";
    if (r.status < 0) return "no reply and not closed";
    return r.head + "\n\n" + r.body;
}

// Writers that mark and unmark programs of their own, each request signed with a
// timestamp of its own (so every request is new to the replay cache), and what each
// reply tells about the state each program must be in.
struct WriterLog {
    int sent = 0, acknowledged = 0, refused = 0, failedServer = 0, noReply = 0;
    std::vector<std::string> programs;
    std::map<std::string, bool> acknowledgedState;  // program: marked after its last 200
    std::map<std::string, bool> inFlight;           // program: the state its unanswered request asked for
    std::vector<SignedWrite> accepted;              // requests answered 200, in order
    std::vector<int> badStatuses;
};

// Runs one writer: requests until stop is set, count requests are sent, or a request
// gets no reply (the server went). Every replayEvery-th request the previous request is
// sent again as it was, which must be refused (409) and change nothing.
inline void runWriter(int port, const std::string& token, int writer, int programs, int count, int replayEvery,
                      const std::atomic<bool>& stop, WriterLog& log) {
    for (int p = 0; p < programs; ++p)
        log.programs.push_back("Fault program " + std::to_string(writer) + "-" + std::to_string(p));
    std::map<std::string, bool> state;
    const std::int64_t base = unixNow();
    std::optional<SignedWrite> previous;
    for (int i = 0; i < count && !stop; ++i) {
        if (replayEvery > 0 && previous && i % replayEvery == replayEvery - 1) {
            ++log.sent;
            const int status = send(port, *previous);
            if (status == 0) {
                ++log.noReply;
                return;
            }
            if (status == 409) ++log.refused;
            else log.badStatuses.push_back(status);
            continue;
        }
        const std::string& program = log.programs[static_cast<std::size_t>(i) % log.programs.size()];
        const bool mark = !state[program];
        // A timestamp of its own within the window: no two requests share a signature.
        SignedWrite w = signedWrite(token, mark, program, base - (i % 200));
        ++log.sent;
        log.inFlight[program] = mark;
        const int status = send(port, w);
        if (status == 0) {
            ++log.noReply;
            return;  // left in inFlight: it may or may not have been applied
        }
        log.inFlight.erase(program);
        if (status == 200) {
            ++log.acknowledged;
            state[program] = mark;
            log.acknowledgedState[program] = mark;
            log.accepted.push_back(w);
            previous = w;
        } else if (status >= 500) {
            ++log.failedServer;
            log.badStatuses.push_back(status);
        } else {
            ++log.refused;
            log.badStatuses.push_back(status);
        }
    }
}

// Programs whose listed state is not the state the acknowledged writes left, unless the
// one unanswered request of that program explains it.
inline int lostWrites(const Listing& l, const std::vector<WriterLog>& logs, std::string& detail) {
    int lost = 0;
    for (const WriterLog& log : logs)
        for (const std::string& program : log.programs) {
            const bool listed = l.marks.count(identOfProgram(program)) > 0;
            const auto acked = log.acknowledgedState.find(program);
            const bool want = acked != log.acknowledgedState.end() && acked->second;
            if (listed == want) continue;
            const auto pending = log.inFlight.find(program);
            if (pending != log.inFlight.end() && pending->second == listed) continue;
            ++lost;
            detail += program + (listed ? " listed" : " missing") + "; ";
        }
    return lost;
}

// Writers at work when the server is killed with SIGKILL; then the server is started again
// on the same database. Every acknowledged write must be there, and every request it had
// accepted must still be refused as a replay.
inline void killDuringWritesThenRestart(ServerProcess& server, const char* name) {
    ASSERT_TRUE(server.start());
    const int port = server.port();
    constexpr int kWriters = 4;
    std::vector<WriterLog> logs(kWriters);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    std::vector<std::string> tokens;
    for (int w = 0; w < kWriters; ++w) {
        tokens.push_back(login(port));
        ASSERT_FALSE(tokens.back().empty());
    }
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] { runWriter(port, tokens[static_cast<std::size_t>(w)], w, 3, 1000, 0, stop, logs[static_cast<std::size_t>(w)]); });
    // Killed once the writes are well under way: each writer has a request in flight.
    const auto begin = Clock::now();
    auto acknowledged = [&] {
        int n = 0;
        for (const WriterLog& l : logs) n += l.acknowledged;  // read racily: only a trigger
        return n;
    };
    while (acknowledged() < 60 && secondsSince(begin) < 10) std::this_thread::sleep_for(5ms);
    server.kill9();
    stop = true;
    for (std::thread& t : writers) t.join();

    ASSERT_TRUE(server.start()) << "the database did not open again";
    const Listing after = list(server.port());
    ASSERT_TRUE(after.ok);
    int sent = 0, acked = 0, refused = 0, inFlight = 0, bad = 0;
    for (const WriterLog& l : logs) {
        sent += l.sent;
        acked += l.acknowledged;
        refused += l.refused;
        inFlight += static_cast<int>(l.inFlight.size());
        bad += static_cast<int>(l.badStatuses.size());
        EXPECT_TRUE(l.badStatuses.empty()) << "a writer got " << l.badStatuses.front();
    }
    std::string detail;
    const int lost = lostWrites(after, logs, detail);
    EXPECT_EQ(lost, 0) << detail;
    EXPECT_GE(acked, 60);

    // Every request accepted before the kill is a replay now, and changes nothing.
    int replays = 0, replaysRefused = 0;
    for (const WriterLog& l : logs)
        for (const SignedWrite& w : l.accepted) {
            ++replays;
            const int status = send(server.port(), w);
            if (status == 409) ++replaysRefused;
            else ADD_FAILURE() << "a write accepted before the kill was answered " << status << " after the restart";
        }
    EXPECT_EQ(list(server.port()).body, after.body);

    std::printf("figures: test=%s sent=%d acknowledged=%d refused=%d unanswered_at_kill=%d bad_status=%d lost=%d "
                "replays_after_restart=%d replays_refused=%d\n",
                name, sent, acked, refused, inFlight, bad, lost, replays, replaysRefused);
}
}  // namespace fault
