#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "testing/devicesim/fault_plan.h"
#include "testing/devicesim/http_message.h"
#include "testing/devicesim/loopback_listener.h"

namespace zr::devicesim {

// What the device answers to one request, with the faults that shape how it is sent.
struct Answer {
  HttpResponse response;
  FaultEffects faults;  // delay, drop and body faults are carried out by the server
  // Told the bytes of the answer just before they are written (not for a dropped connection).
  std::function<void(const std::string& bytes)> sending;
};

// Answers the requests of one connection, on that connection's thread.
using RequestHandler = std::function<Answer(const HttpRequest& request, bool tls)>;
// Makes the handler of a new connection; called on the connection's thread, may run on several at once.
using HandlerFactory = std::function<RequestHandler()>;

// Serves the listener's sockets, one thread per open connection, with keep-alive. A thread whose
// connection has ended waits for the next one instead of ending: a thread's end makes the kernel
// flush the process's address translations on every processor it runs on, which costs a client
// that opens a connection per call more than the answer itself.
class HttpServer {
 public:
  // `tls_context` may be nullptr when the listener has no HTTPS socket; it must outlive the server.
  HttpServer(LoopbackListener& listener, SSL_CTX* tls_context, HandlerFactory make_handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Start(std::string* error);
  // Closes the listening sockets and every open connection, and waits for all threads.
  void Stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
    // Guarded by mutex_: whether the thread waits for a connection, and the one handed to it.
    bool idle = false;
    int next_fd = -1;
    bool next_tls = false;
    std::condition_variable wake;
  };

  void AcceptLoop(int listen_fd, bool tls);
  // A connection thread: serves `fd`, then each connection handed to it, until the server stops.
  void Work(Connection* connection, int fd, bool tls);
  void Serve(int fd, bool tls);
  void SendAnswer(ByteStream& stream, const Answer& answer, bool keep_alive, bool* keep_open);
  // Waits `ms` milliseconds unless the server stops first.
  void Delay(int ms);
  void ReapFinished();

  LoopbackListener& listener_;
  SSL_CTX* tls_context_;
  HandlerFactory make_handler_;
  int wake_fd_ = -1;
  std::vector<std::thread> accept_threads_;

  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::set<int> open_fds_;
  std::list<Connection> connections_;
};

}  // namespace zr::devicesim
