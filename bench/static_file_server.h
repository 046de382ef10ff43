#pragma once

#include <filesystem>
#include <string>
#include <thread>

namespace zr::bench {

// The baseline of the serving benchmarks: a plain static file server on loopback that answers every GET
// with the whole file through sendfile(2), the least a web server can do for the same bytes.
class StaticFileServer {
 public:
  // Serves `file` on `address`:`port` until destroyed. Check ok() after construction.
  StaticFileServer(const std::string& address, int port, std::filesystem::path file);
  ~StaticFileServer();
  StaticFileServer(const StaticFileServer&) = delete;
  StaticFileServer& operator=(const StaticFileServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }

 private:
  void Run();
  void ServeConnection(int fd);

  std::filesystem::path file_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace zr::bench
