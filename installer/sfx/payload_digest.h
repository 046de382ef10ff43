// The payload check of a package: the SHA-1 of a block, and the stored digest (resource type 482,
// id 1) that an RC4 key from the MD5 of the pass phrase encrypts. RC4 is its own inverse, so the
// packer encrypts with the same call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zr::crypto {
class CryptHash;
class CryptProvider;
}  // namespace zr::crypto

namespace zr::sfx {

using Digest = std::array<uint8_t, 20>;

// SHA-1 over data given in pieces.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  bool ok() const { return hash_ != nullptr; }
  bool Add(const uint8_t* data, size_t size);
  bool Finish(Digest* out);

 private:
  std::unique_ptr<crypto::CryptProvider> provider_;
  std::unique_ptr<crypto::CryptHash> hash_;
};

// Encrypts or decrypts the 20 bytes in place with the pass phrase's RC4 key; false on failure.
bool CryptDigest(Digest* digest);

}  // namespace zr::sfx
