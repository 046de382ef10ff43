#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace zr::devicesim {

// One accepted connection, plain or TLS. Owns the socket (and the TLS session).
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `size` bytes; returns 0 at the end of the stream and -1 on an error.
  virtual long Read(char* data, std::size_t size) = 0;
  // Writes everything; false when the peer went away.
  virtual bool Write(std::string_view data) = 0;
  // Stops the connection in both directions without a clean shutdown (a dropped connection).
  virtual void Abort() = 0;
  virtual int fd() const = 0;
};

// Takes ownership of `fd`.
std::unique_ptr<ByteStream> MakePlainStream(int fd);

// Runs the TLS handshake on `fd` (owned from here on). Returns nullptr when the handshake fails, which is
// what a client that refuses the certificate causes.
std::unique_ptr<ByteStream> MakeTlsStream(int fd, SSL_CTX* context);

}  // namespace zr::devicesim
