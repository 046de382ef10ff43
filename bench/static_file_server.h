#pragma once

#include <openssl/ssl.h>

#include <filesystem>
#include <string>
#include <thread>

namespace zr::bench {

// The baseline of the serving benchmarks: a plain static file server on loopback that answers every GET
// with the whole file through sendfile(2), the least a web server can do for the same bytes. With a TLS
// context it serves HTTPS instead, writing the file in large records.
class StaticFileServer {
 public:
  // Serves `file` on `address`:`port` until destroyed, over TLS with `tls` (not owned; it must outlive
  // the server). Check ok() after construction.
  StaticFileServer(const std::string& address, int port, std::filesystem::path file, SSL_CTX* tls = nullptr);
  ~StaticFileServer();
  StaticFileServer(const StaticFileServer&) = delete;
  StaticFileServer& operator=(const StaticFileServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }

 private:
  void Run();
  void ServeConnection(int fd);

  void ServeTlsConnection(int fd);

  std::filesystem::path file_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace zr::bench
