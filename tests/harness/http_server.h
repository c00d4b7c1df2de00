#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the navigation tests: pages come from handlers, every
// request is logged with its arrival time, and a handler can drip a body slowly and learn
// whether the client hung up before it was done.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "poll.h"

namespace e2e {

class HttpConnection {
 public:
  HttpConnection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}
  // Writes all of `data`; false once the client is gone.
  bool send(const std::string& data);
  // True when the client closed its end (or reset the connection).
  bool peerClosed();
  // Waits `d` or until the client hangs up; true when it hung up (or the server is stopping).
  bool waitOrHangUp(std::chrono::milliseconds d);
  // A whole response with a body of `body`.
  bool respond(int status, const std::string& contentType, const std::string& body);

 private:
  int m_fd;
  const std::atomic<bool>& m_stopping;
};

struct HttpRequest {
  int id = 0;  // order of arrival, from 1
  std::string method;
  std::string target;  // as sent, with any query
  std::string path;    // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  Clock::time_point arrived;
};

// What became of a response: still being sent, sent whole, or cut off by the client.
enum class Outcome { InFlight, Completed, ClientClosed };

struct LogEntry {
  HttpRequest request;
  Outcome outcome = Outcome::InFlight;
  Clock::time_point ended;
};

class HttpServer {
 public:
  using Handler = std::function<Outcome(const HttpRequest&, HttpConnection&)>;

  HttpServer();  // listens on 127.0.0.1, a free port
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& path) const;  // http://127.0.0.1:PORT/path

  // Serves `path` (query ignored) with `handler`; unknown paths get 404.
  void route(const std::string& path, Handler handler);

  std::vector<LogEntry> log() const;
  // Number of requests for `path` (method GET) so far.
  int count(const std::string& path) const;
  // Waits until `n` GET requests for `path` have arrived.
  bool waitForRequests(const std::string& path, int n, std::chrono::milliseconds limit) const;
  // The latest request for `path`, if any.
  std::optional<LogEntry> last(const std::string& path) const;
  // Waits until the latest request for `path` is no longer in flight.
  std::optional<LogEntry> waitForEnd(const std::string& path, std::chrono::milliseconds limit) const;
  std::string describeLog() const;

 private:
  void acceptLoop();
  void serve(int fd);
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::map<std::string, Handler> m_routes;
  std::vector<LogEntry> m_log;
  std::vector<std::thread> m_workers;  // guarded by m_mutex
  std::thread m_acceptor;
};

// The status line and headers of a whole response of `length` bytes, as every page of the server
// has them: not to be cached (every visit must reach the server), the connection closed after it.
std::string responseHead(int status, const std::string& contentType, std::size_t length);

}  // namespace e2e

// The page builders come with the server (pages.h includes this header for its own use).
#include "pages.h"
