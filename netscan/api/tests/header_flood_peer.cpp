#include "header_flood_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "loopback_peer.h"
#include "testing/devicesim/test_certificates.h"

namespace orameksulve::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the peer's stop flag at least this often.
constexpr int kLookMs = 20;

// A socket's waits end after kLookMs, so that a stop is seen.
void LimitWaits(int fd) {
  const timeval wait{0, kLookMs * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

bool Retry() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// One connection's bytes, plain or TLS; every wait ends with the peer's stop.
class Link {
 public:
  Link(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) { LimitWaits(fd); }
  ~Link() {
    SSL_free(tls_);
    ::close(fd_);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Makes the TLS handshake as the server of `context`; the records written afterwards gather in a
  // buffer until Flush, so that a piece of a byte costs a record and no system call of its own.
  bool Accept(SSL_CTX* context) {
    tls_ = SSL_new(context);
    if (tls_ == nullptr || SSL_set_fd(tls_, fd_) != 1) {
      return false;
    }
    for (;;) {
      const int rc = SSL_accept(tls_);
      if (rc == 1) {
        break;
      }
      const int error = SSL_get_error(tls_, rc);
      if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || stop_) {
        return false;
      }
    }
    BIO* socket = SSL_get_wbio(tls_);
    BIO* buffered = BIO_new(BIO_f_buffer());
    if (buffered == nullptr || BIO_up_ref(socket) != 1) {
      BIO_free(buffered);
      return false;
    }
    BIO_push(buffered, socket);
    SSL_set0_wbio(tls_, buffered);
    return true;
  }

  // Bytes that came, up to `size`: 0 when nothing came within kLookMs, -1 once the other end closed.
  long Read(char* out, size_t size) {
    if (tls_ == nullptr) {
      const ssize_t got = ::recv(fd_, out, size, 0);
      return got > 0 ? got : (got < 0 && Retry() ? 0 : -1);
    }
    const int got = SSL_read(tls_, out, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (got > 0) {
      return got;
    }
    const int error = SSL_get_error(tls_, got);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
  }

  // One piece: a send of its own, or a record.
  bool Write(const char* bytes, size_t size) {
    while (size > 0 && !stop_) {
      if (tls_ != nullptr) {
        const int put = SSL_write(tls_, bytes, static_cast<int>(size));
        if (put > 0) {
          return true;
        }
        const int error = SSL_get_error(tls_, put);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
          return false;
        }
        continue;
      }
      const ssize_t put = ::send(fd_, bytes, size, MSG_NOSIGNAL);
      if (put < 0 && Retry()) {
        continue;
      }
      if (put <= 0) {
        return false;
      }
      bytes += put;
      size -= static_cast<size_t>(put);
    }
    return !stop_;
  }

  bool Flush() {
    if (tls_ == nullptr) {
      return true;
    }
    while (!stop_) {
      if (BIO_flush(SSL_get_wbio(tls_)) == 1) {
        return true;
      }
      if (!BIO_should_retry(SSL_get_wbio(tls_))) {
        return false;
      }
    }
    return false;
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  SSL* tls_ = nullptr;
};

// Whether the chunks from `at` in `bytes` are whole up to the last one and its empty trailer.
bool ChunksWhole(const std::string& bytes, size_t at) {
  for (;;) {
    const size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string::npos) {
      return false;
    }
    const size_t size = std::strtoul(bytes.c_str() + at, nullptr, 16);
    if (size == 0) {
      return bytes.compare(line_end + 2, 2, "\r\n") == 0;
    }
    at = line_end + 2 + size + 2;
    if (at > bytes.size()) {
      return false;
    }
  }
}

// Whether `bytes` hold a whole HTTP message: its head, and its body by its length or in chunks. A
// message with neither is taken to end with its head.
bool MessageWhole(const std::string& bytes) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) {
    return false;
  }
  const size_t head_end = end + 4;
  std::string head = bytes.substr(0, end);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    return ChunksWhole(bytes, head_end);
  }
  size_t body = 0;
  if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    body = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  return bytes.size() >= head_end + body;
}

// Reads one whole HTTP message from `link` into `message`; false when the link ended first or the
// peer stops.
bool ReadMessage(Link& link, const std::atomic<bool>& stop, std::string* message) {
  char buffer[16 * 1024];
  while (!stop) {
    if (MessageWhole(*message)) {
      return true;
    }
    const long got = link.Read(buffer, sizeof buffer);
    if (got < 0) {
      return false;
    }
    message->append(buffer, static_cast<size_t>(got));
  }
  return false;
}

}  // namespace

HeaderFloodPeer::~HeaderFloodPeer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool HeaderFloodPeer::Start(const std::string& device_address, bool tls, std::string* error) {
  if (!listener_.BindFreeAddress(tls, error)) {
    return false;
  }
  if (tls) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "header-flood-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) {
      *error = "cannot make a folder for the certificates";
      return false;
    }
    folder_ = pattern;
    zr::devicesim::CertificateFiles files;
    if (!zr::devicesim::MakeTestCertificates(folder_, listener_.address(),
                                             zr::devicesim::CertificateKind::kTrusted, &files, error)) {
      return false;
    }
    tls_ = zr::devicesim::MakeTlsServerContext(files, error);
    if (!tls_) {
      return false;
    }
    ca_file_ = files.ca_file;
  }
  device_address_ = device_address;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void HeaderFloodPeer::SetFloods(std::vector<Flood> floods) {
  std::lock_guard lock(mutex_);
  floods_ = floods.empty() ? std::vector<Flood>{Flood{}} : std::move(floods);
  next_flood_ = 0;
}

void HeaderFloodPeer::Stop() {
  stop_ = true;
  if (accept_thread_.joinable()) {
    accept_thread_.join();
  }
  for (std::thread& connection : connections_) {
    connection.join();
  }
  connections_.clear();
  listener_.Close();
}

void HeaderFloodPeer::AcceptLoop() {
  AcceptUntilStopped(listener_, stop_, kLookMs, [this](int client, bool tls) {
    Flood flood;
    {
      std::lock_guard lock(mutex_);
      flood = floods_[std::min(next_flood_++, floods_.size() - 1)];
    }
    ++accepted_;
    connections_.emplace_back([this, client, tls, flood] { Answer(client, tls, flood); });
  });
}

// Reads the request; when the lines end, sends what the flood says after them, or asks the device the
// same and sends the rest of its answer; sends at the flood's pace from the first byte; then waits
// for the client to close.
void HeaderFloodPeer::Answer(int client, bool tls, Flood flood) {
  Link link(client, stop_);
  if (tls && !link.Accept(tls_.get())) {
    return;
  }
  std::string request;
  if (!ReadMessage(link, stop_, &request)) {
    return;
  }
  std::string rest = flood.end;  // what follows the lines
  if (flood.lines != SIZE_MAX && rest.empty()) {
    const int device = ConnectTo(device_address_, zr::devicesim::kHttpPort);
    if (device < 0) {
      return;
    }
    Link to_device(device, stop_);
    std::string answer;
    if (!to_device.Write(request.data(), request.size()) || !ReadMessage(to_device, stop_, &answer)) {
      return;
    }
    rest = answer.substr(std::min(answer.find("\r\n") + 2, answer.size()));
  }
  const std::string& status = flood.status;
  const std::string& line = flood.line;
  const size_t lines_end = flood.lines == SIZE_MAX ? SIZE_MAX : status.size() + flood.lines * line.size();
  const size_t total = flood.lines == SIZE_MAX ? SIZE_MAX : lines_end + rest.size();
  const auto at = [&](size_t position) {
    if (position < status.size()) {
      return status[position];
    }
    if (position < lines_end) {
      return line[(position - status.size()) % line.size()];
    }
    return rest[position - lines_end];
  };
  // The status line goes at once, a piece of its own; the pieces after it start where lines start.
  if (!link.Write(status.data(), status.size()) || !link.Flush()) {
    return;
  }
  sent_ += status.size();
  const Clock::time_point begun = Clock::now();
  size_t sent = status.size();
  std::string piece;
  const auto piece_at = [&](size_t position) {
    const size_t bulk_end = status.size() + flood.bulk;
    return position < bulk_end ? std::min(kBulkPiece, bulk_end - position) : flood.piece;
  };
  while (!stop_ && sent < total) {
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    const double due = static_cast<double>(status.size()) + std::min(flood.bytes_per_second * seconds, 1e15);
    // Each piece goes once its last byte's time came; the last one may be shorter.
    while (!stop_ && sent < total && static_cast<double>(std::min(sent + piece_at(sent), total)) <= due) {
      const size_t end = std::min(sent + piece_at(sent), total);
      piece.clear();
      for (size_t position = sent; position < end; ++position) {
        piece.push_back(at(position));
      }
      if (!link.Write(piece.data(), piece.size())) {
        return;
      }
      sent_ += piece.size();
      sent = end;
    }
    if (!link.Flush()) {
      return;
    }
    const double next = static_cast<double>(std::min(sent + piece_at(sent), total));
    const int wait_ms =
        std::clamp(static_cast<int>(std::ceil((next - due) / flood.bytes_per_second * 1000)), 1, kLookMs);
    pollfd readable{client, POLLIN, 0};
    ::poll(&readable, 1, wait_ms);
    if ((readable.revents & (POLLHUP | POLLERR)) != 0) {
      return;
    }
  }
  char drain[4096];
  while (!stop_ && link.Read(drain, sizeof drain) >= 0) {
  }
}

}  // namespace orameksulve::testing
