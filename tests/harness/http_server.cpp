/*
 * Answers HTTP requests on loopback and keeps a log of them that tests can query while responses
 * are still running. One thread accepts connections and gives each a worker, which reads one
 * request head, logs it, runs the route's handler, records the outcome and closes. Routes, log and
 * worker list share one mutex, which is not held while a handler runs. Shutdown raises a flag that
 * the accept, read and wait loops check; a handler with a loop of its own must notice it through
 * waitOrHangUp.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

std::string responseHead(int status, const std::string& contentType, std::size_t length) {
  std::ostringstream s;
  s << "HTTP/1.1 " << status << " " << reason(status) << "\r\n"
    << "Content-Type: " << contentType << "\r\n"
    << "Content-Length: " << length << "\r\n"
    // Every visit must reach the server, so the tests can count them.
    << "Cache-Control: no-store\r\n"
    << "Connection: close\r\n\r\n";
  return s.str();
}

namespace {

const char* outcomeName(Outcome o) {
  switch (o) {
    case Outcome::InFlight: return "in flight";
    case Outcome::Completed: return "completed";
    case Outcome::ClientClosed: return "closed by the client";
  }
  return "?";
}

}  // namespace

bool HttpConnection::send(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the test process. One call may take only part of the data, so done
    // marks where the next begins.
    const auto n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HttpConnection::peerClosed() {
  pollfd p{m_fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) return true;
  char buf[512];
  // Readable data without a hang-up flag may still be the end of the stream, which recv reports as
  // 0. Bytes the client sent after its request head are consumed here and lost.
  const auto n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool HttpConnection::waitOrHangUp(std::chrono::milliseconds d) {
  const auto end = Clock::now() + d;
  while (Clock::now() < end) {
    if (m_stopping || peerClosed()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Catches a hang-up or stop that came during the last sleep.
  return m_stopping || peerClosed();
}

bool HttpConnection::respond(int status, const std::string& contentType, const std::string& body) {
  return send(responseHead(status, contentType, body.size()) + body);
}

HttpServer::HttpServer() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listen, 16) != 0)
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  socklen_t len = sizeof addr;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  // Started last, because the loop uses m_listen at once. A client that connects earlier waits in
  // the listen backlog.
  m_acceptor = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
  m_stop = true;
  // Once the acceptor has ended, nothing adds to m_workers, so the list taken below is complete.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    // The threads are joined outside the lock: a worker needs m_mutex to record its outcome, and
    // joining it with the mutex held would deadlock.
    workers.swap(m_workers);
  }
  for (auto& t : workers) t.join();
  ::close(m_listen);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(handler);
}

void HttpServer::acceptLoop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 20 ms timeout bounds how long a stop request goes unnoticed when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_mutex);
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  // Read the request head; a connection opened ahead of time may never send one.
  std::string head;
  // A head can arrive in pieces, so the whole text is searched again after each read. Reading ends
  // at the blank line, on a stop, on a hang-up or error, or once 65536 bytes are held. A
  // connection that never completes its head gets no log entry.
  while (!m_stop && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    if (r == 0) continue;
    if (r < 0) break;
    char buf[4096];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const auto end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    ::close(fd);
    return;
  }
  HttpRequest req;
  req.arrived = Clock::now();
  std::istringstream lines(head.substr(0, end));
  std::string line;
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream first(line);
  first >> req.method >> req.target;
  // "/a?x=1" gives "/a"; without a '?', find returns npos and substr keeps the whole target.
  req.path = req.target.substr(0, req.target.find('?'));
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto value = line.substr(colon + 1);
    // For a value made only of spaces the search returns npos, and the erase leaves it empty.
    value.erase(0, value.find_first_not_of(' '));
    req.headers[name] = value;
  }
  Handler handler;
  std::size_t index = 0;
  {
    std::lock_guard lock(m_mutex);
    req.id = static_cast<int>(m_log.size()) + 1;
    // Logged before the handler runs, so waitForRequests can see a request whose response is being
    // held back. Entries are never removed, so the index stays valid when other workers make the
    // vector reallocate; a reference would not.
    m_log.push_back({req, Outcome::InFlight, {}});
    index = m_log.size() - 1;
    const auto it = m_routes.find(req.path);
    // The handler is copied so that it can run after the lock is released.
    if (it != m_routes.end()) handler = it->second;
  }
  HttpConnection conn(fd, m_stop);
  Outcome outcome = Outcome::Completed;
  if (handler) {
    outcome = handler(req, conn);
  } else if (!conn.respond(404, "text/html", "<html><body>not here</body></html>")) {
    outcome = Outcome::ClientClosed;
  }
  {
    std::lock_guard lock(m_mutex);
    // Recorded before the wait for the client below, so waitForEnd is not held up by it.
    m_log[index].outcome = outcome;
    m_log[index].ended = Clock::now();
  }
  if (outcome == Outcome::Completed) {
    // Let the client read everything before the close.
    ::shutdown(fd, SHUT_WR);
    conn.waitOrHangUp(std::chrono::milliseconds(500));
  }
  ::close(fd);
}

std::vector<LogEntry> HttpServer::log() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

int HttpServer::count(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const LogEntry& e) {
    return e.request.method == "GET" && e.request.path == path;
  }));
}

bool HttpServer::waitForRequests(const std::string& path, int n,
                                 std::chrono::milliseconds limit) const {
  return waitUntil([&] { return count(path) >= n; }, limit);
}

std::optional<LogEntry> HttpServer::last(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  // Searches from the newest entry back; unlike count, it accepts any method.
  for (auto it = m_log.rbegin(); it != m_log.rend(); ++it)
    if (it->request.path == path) return *it;
  return std::nullopt;
}

std::optional<LogEntry> HttpServer::waitForEnd(const std::string& path,
                                               std::chrono::milliseconds limit) const {
  std::optional<LogEntry> e;
  waitUntil(
      [&] {
        // After a timeout the result is the last one seen, either empty or still in flight, so
        // callers need to check the outcome.
        e = last(path);
        return e && e->outcome != Outcome::InFlight;
      },
      limit);
  return e;
}

std::string HttpServer::describeLog() const {
  const auto entries = log();
  std::ostringstream s;
  s << entries.size() << " request(s)";
  // Times are printed relative to the first logged request, whose own offset is therefore 0 ms.
  const auto t0 = entries.empty() ? Clock::now() : entries.front().request.arrived;
  for (const auto& e : entries) {
    s << "\n  #" << e.request.id << " +"
      << std::chrono::duration_cast<std::chrono::milliseconds>(e.request.arrived - t0).count()
      << " ms " << e.request.method << " " << e.request.target << ": " << outcomeName(e.outcome);
  }
  return s.str();
}

}  // namespace e2e
