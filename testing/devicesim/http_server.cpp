#include "testing/devicesim/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace zr::devicesim {
namespace {

// A body cut short where an XML reader is sure to stumble: inside an element, with a stray tag.
std::string Malformed(const std::string& body) {
  return body.substr(0, body.size() * 3 / 5) + "<<not-xml &bad;";
}

}  // namespace

HttpServer::HttpServer(LoopbackListener& listener, SSL_CTX* tls_context, HandlerFactory make_handler)
    : listener_(listener), tls_context_(tls_context), make_handler_(std::move(make_handler)) {}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start(std::string* error) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    *error = "eventfd failed";
    return false;
  }
  accept_threads_.emplace_back(&HttpServer::AcceptLoop, this, listener_.http_fd(), false);
  if (listener_.https_fd() >= 0)
    accept_threads_.emplace_back(&HttpServer::AcceptLoop, this, listener_.https_fd(), true);
  return true;
}

void HttpServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || wake_fd_ < 0)
      return;
    stopping_ = true;
    for (Connection& connection : connections_)
      connection.wake.notify_all();
  }
  stop_signal_.notify_all();
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  for (std::thread& thread : accept_threads_)
    thread.join();
  accept_threads_.clear();
  listener_.Close();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_)
      shutdown(fd, SHUT_RDWR);
  }
  // No new connection can appear now: the accept threads are gone.
  for (Connection& connection : connections_)
    connection.thread.join();
  connections_.clear();
  close(wake_fd_);
  wake_fd_ = -1;
}

void HttpServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::AcceptLoop(int listen_fd, bool tls) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents != 0)
      return;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // An answer goes out as a head and a body in separate writes: without this the body would wait
    // for the client to acknowledge the head.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    ReapFinished();
    open_fds_.insert(fd);
    Connection* idle = nullptr;
    for (Connection& connection : connections_) {
      if (connection.idle) {
        idle = &connection;
        break;
      }
    }
    if (idle != nullptr) {
      idle->idle = false;
      idle->next_fd = fd;
      idle->next_tls = tls;
      idle->wake.notify_one();
      continue;
    }
    Connection& connection = connections_.emplace_back();
    connection.thread = std::thread(&HttpServer::Work, this, &connection, fd, tls);
  }
}

void HttpServer::Work(Connection* connection, int fd, bool tls) {
  for (;;) {
    Serve(fd, tls);
    std::unique_lock lock(mutex_);
    connection->idle = !stopping_;
    connection->wake.wait(lock, [&] { return stopping_ || connection->next_fd >= 0; });
    // A connection handed over just before the stop was shut down by it; it is still served, so
    // that its socket is closed.
    if (connection->next_fd < 0) {
      connection->idle = false;
      connection->done = true;
      return;
    }
    fd = std::exchange(connection->next_fd, -1);
    tls = connection->next_tls;
  }
}

void HttpServer::Serve(int fd, bool tls) {
  std::unique_ptr<ByteStream> stream = tls ? MakeTlsStream(fd, tls_context_) : MakePlainStream(fd);
  if (stream) {
    RequestHandler handler = make_handler_();
    HttpRequestReader reader(*stream);
    for (;;) {
      HttpRequest request;
      std::string problem;
      ReadResult read = reader.Next(&request, &problem);
      if (read == ReadResult::kClosed)
        break;
      if (read == ReadResult::kMalformed) {
        // The handler records what it can of the request and answers it; the connection ends here,
        // since where the next request would start is unknown.
        request.framing_problem = problem.empty() ? "malformed request" : problem;
        Answer answer = handler(request, tls);
        bool keep_open = false;
        SendAnswer(*stream, answer, false, &keep_open);
        break;
      }
      Answer answer = handler(request, tls);
      bool keep_open = request.KeepAlive();
      SendAnswer(*stream, answer, keep_open, &keep_open);
      if (!keep_open)
        break;
    }
  }
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  stream.reset();  // closes the socket while the number cannot be shut down by Stop any more
}

void HttpServer::SendAnswer(ByteStream& stream, const Answer& answer, bool keep_alive, bool* keep_open) {
  const FaultEffects& faults = answer.faults;
  if (faults.delay_ms > 0)
    Delay(faults.delay_ms);
  if (faults.drop) {
    stream.Abort();
    *keep_open = false;
    return;
  }
  const std::string& body = answer.response.body;
  // Every road below writes exactly these bytes, so the answer can be told what went out.
  const auto send = [&](const std::string& bytes) {
    if (answer.sending)
      answer.sending(bytes);
    return stream.Write(bytes);
  };
  switch (faults.body) {
    case BodyFault::kTruncated: {
      // The header announces the whole body; half of it comes, then the connection ends.
      send(SerializeHead(answer.response, body.size(), false) + body.substr(0, body.size() / 2));
      stream.Abort();
      *keep_open = false;
      return;
    }
    case BodyFault::kMalformed: {
      std::string broken = Malformed(body);
      *keep_open = send(SerializeHead(answer.response, broken.size(), keep_alive) + broken) && keep_alive;
      return;
    }
    case BodyFault::kReplaced:
      *keep_open = send(SerializeHead(answer.response, faults.replaced_body.size(), keep_alive) +
                        faults.replaced_body) &&
                   keep_alive;
      return;
    case BodyFault::kNone:
      break;
  }
  if (faults.chunked) {
    *keep_open = send(SerializeChunked(answer.response, body, keep_alive)) && keep_alive;
    return;
  }
  std::string head = SerializeHead(answer.response, body.size(), keep_alive);
  // Large image answers go out in two writes rather than being copied behind the header.
  if (answer.sending)
    answer.sending(head + body);
  bool sent = body.size() > 64 * 1024 ? stream.Write(head) && stream.Write(body) : stream.Write(head + body);
  *keep_open = sent && keep_alive;
}

void HttpServer::Delay(int ms) {
  // Real time, not the platform clock: the delay exists to run into the client's socket time-outs.
  std::unique_lock lock(mutex_);
  stop_signal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace zr::devicesim
