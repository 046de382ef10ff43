// Certificate stores on Linux: file stores are read into memory; system stores live in the
// registry stand-in, so every process on the machine root shares them.
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/base/win_error.h"
#include "platform/crypto/cert_store.h"
#include "platform/file/held_replacement.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::crypto {

// Two kinds of store share this state, told apart by whether key is set. Without a key,
// certificates is the whole content and stays fixed after the open; with one, certificates stays
// empty and every listing reads the registry again. Add needs a key and a false read_only.
struct CertStore::Impl {
  // A message or file: its certificates. A system store: its key.
  std::vector<CertContext> certificates;
  std::optional<RegKey> key;
  // Starts true so that a store made from a message or file, which leaves it alone, refuses Add;
  // OpenSystem overwrites it.
  bool read_only = true;
};

namespace {

constexpr char16_t kSystemCertificates[] = u"SOFTWARE\\Microsoft\\SystemCertificates\\";
constexpr char16_t kCertificatesKey[] = u"Certificates";
constexpr char16_t kBlobValue[] = u"Blob";
// Three little-endian 32-bit numbers precede the data of an element: the id, a number written as
// 1, and the data length, so 4 + 4 + 4 = 12 bytes.
constexpr size_t kElementHeader = 12;

// Sets the last error and passes the result through, so a failing path does both in one return
// statement.
template <typename T>
T Fail(uint32_t error, T result) {
  SetLastError(error);
  return result;
}

// Lowest byte first whatever the machine's own byte order: 20 is stored as 14 00 00 00 in hex.
void PutLe32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// Reads four bytes without a bounds check, so the caller must have made sure they exist.
uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutElement(std::vector<uint8_t>* out, uint32_t id, const uint8_t* data, size_t size) {
  PutLe32(out, id);
  PutLe32(out, 1);
  PutLe32(out, static_cast<uint32_t>(size));
  out->insert(out->end(), data, data + size);
}

// The hash element takes 12 + 20 = 32 bytes, so the certificate's header starts at offset 32 and
// its DER at 44. ParseBlob finds the element by id and does not depend on this order.
std::vector<uint8_t> SerializedBlob(const Certificate& certificate) {
  std::vector<uint8_t> blob;
  const auto sha1 = certificate.Sha1();
  PutElement(&blob, kCertSha1HashPropId, sha1.data(), sha1.size());
  PutElement(&blob, kCertCertElementId, certificate.encoded().data(), certificate.encoded().size());
  return blob;
}

// The certificate element of a stored blob; null when the blob is damaged or has none.
CertContext ParseBlob(const std::vector<uint8_t>& blob) {
  size_t offset = 0;
  // The offset never passes the end, because each length is checked before it is added, so this
  // unsigned subtraction cannot wrap. An empty blob skips the loop and gives null.
  while (blob.size() - offset >= kElementHeader) {
    const uint32_t id = GetLe32(&blob[offset]);
    const uint32_t length = GetLe32(&blob[offset + 8]);
    offset += kElementHeader;
    if (length > blob.size() - offset) return nullptr;
    // The first certificate element decides the result, even when its DER does not parse; later
    // elements are not looked at.
    if (id == kCertCertElementId) return Certificate::FromDer(&blob[offset], length);
    offset += length;
  }
  return nullptr;
}

// The key name Add stores under: 20 hash bytes become 40 upper-case hex digits, so the same
// certificate always lands on the same entry.
std::u16string ThumbprintName(const Certificate& certificate) {
  const auto sha1 = certificate.Sha1();
  return Utf8ToUtf16(HexThumbprint(sha1.data(), sha1.size()));
}

// The file a caller names (a driver's catalog beside its INF), read as every file named from
// outside: a link at the name or a pipe is no store file, and nothing waits on a pipe.
bool ReadBoundedFile(std::u16string_view windows_path, std::vector<uint8_t>* bytes) {
  int fd = -1;
  if (const uint32_t error = OpenSourceFile(windows_path, &fd); error != ERROR_SUCCESS)
    return Fail(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                                                                               : kCryptEFileError,
                false);
  std::string text;
  // The read is limited to kMaxStoreFileBytes, and the descriptor is closed before the result is
  // tested so that both outcomes release it.
  const uint32_t error = ReadAllFrom(fd, &text, kMaxStoreFileBytes);
  close(fd);
  if (error != ERROR_SUCCESS)
    return Fail(kCryptEFileError, false);
  bytes->assign(text.begin(), text.end());
  return true;
}

}  // namespace

CertStore::CertStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CertStore::~CertStore() = default;

std::unique_ptr<CertStore> CertStore::OpenMessage(const uint8_t* data, size_t size, uint32_t encoding) {
  auto impl = std::make_unique<Impl>();
  SignatureState signature = SignatureState::kNotSigned;
  if (!ReadCertificateMessage(data, size, encoding, &impl->certificates, &signature)) return nullptr;
  std::unique_ptr<CertStore> store(new CertStore(std::move(impl)));
  // The signature state belongs to the store rather than to Impl, so it can only be set once the
  // store exists.
  store->signature_ = signature;
  return store;
}

std::unique_ptr<CertStore> CertStore::OpenFile(std::u16string_view windows_path, uint32_t encoding, uint32_t flags) {
  (void)flags;  // a file store is always a read-only copy
  std::vector<uint8_t> bytes;
  if (!ReadBoundedFile(windows_path, &bytes))
    return nullptr;
  return OpenMessage(bytes.data(), bytes.size(), encoding);
}

std::unique_ptr<CertStore> CertStore::OpenSystem(std::u16string_view name, uint32_t flags) {
  const uint32_t location = flags & (kCertSystemStoreCurrentUser | kCertSystemStoreLocalMachine);
  // The name must be a single key component: a backslash would reach into a deeper key. 255
  // characters pass and 256 fail, and the flags must name exactly one of the two locations.
  if (name.empty() || name.size() > 255 || name.find(u'\\') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos ||
      (location != kCertSystemStoreCurrentUser && location != kCertSystemStoreLocalMachine)) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  const RegKey base(location == kCertSystemStoreLocalMachine ? RegRoot::kLocalMachine : RegRoot::kCurrentUser);
  const bool read_only = (flags & kCertStoreReadonlyFlag) != 0;
  // One store for 32-bit and 64-bit callers alike, as the key is shared on Windows.
  const uint32_t access = (read_only ? kKeyRead : kKeyRead | kKeyWrite) | kKeyWow64_64Key;
  const std::u16string path = kSystemCertificates + std::u16string(name);
  RegKey key;
  // A read-only open never creates the key, even without the open-existing flag, so a missing
  // store then fails with the registry's error.
  const uint32_t error =
      (flags & kCertStoreOpenExistingFlag) || read_only ? base.Open(path, access, &key) : base.Create(path, access, &key);
  if (error != ERROR_SUCCESS) return Fail(error, nullptr);
  auto impl = std::make_unique<Impl>();
  impl->key = key;
  impl->read_only = read_only;
  return std::unique_ptr<CertStore>(new CertStore(std::move(impl)));
}

// Returns a snapshot. A system store without a Certificates key gives an empty list, not an error.
std::vector<CertContext> CertStore::Certificates() const {
  if (!impl_->key) return impl_->certificates;
  std::vector<CertContext> found;
  RegKey list;
  if (impl_->key->Open(kCertificatesKey, kKeyRead | kKeyWow64_64Key, &list) != ERROR_SUCCESS) return found;
  std::u16string name;
  // The limit counts accepted certificates, not keys seen. An entry that cannot be opened, has no
  // binary Blob or does not parse is skipped and the listing goes on.
  for (uint32_t i = 0; list.EnumKey(i, &name) == ERROR_SUCCESS && found.size() < kMaxStoreCertificates; ++i) {
    RegKey entry;
    RegValue blob;
    if (list.Open(name, kKeyRead | kKeyWow64_64Key, &entry) != ERROR_SUCCESS) continue;
    if (entry.QueryValue(kBlobValue, &blob) != ERROR_SUCCESS || blob.type != kRegBinary) continue;
    if (CertContext certificate = ParseBlob(blob.data)) found.push_back(std::move(certificate));
  }
  return found;
}

// Compares hashes computed from the certificates, not the registry key names, so for a system
// store each call reads and parses the entries anew.
CertContext CertStore::FindBySha1(const std::array<uint8_t, 20>& sha1) const {
  for (CertContext& certificate : Certificates()) {
    if (certificate->Sha1() == sha1) return certificate;
  }
  return Fail(kCryptENotFound, nullptr);
}

bool CertStore::Add(const Certificate& certificate, uint32_t disposition) {
  if (disposition < kCertStoreAddNew || disposition > kCertStoreAddAlways) {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  if (!impl_->key || impl_->read_only) return Fail(ERROR_ACCESS_DENIED, false);
  const std::u16string entry_path = std::u16string(kCertificatesKey) + u"\\" + ThumbprintName(certificate);
  RegKey existing;
  RegValue blob;
  // Present means that a Blob value can be read. A key without one counts as absent, so even
  // kCertStoreAddNew fills it in.
  const bool present = impl_->key->Open(entry_path, kKeyRead | kKeyWow64_64Key, &existing) == ERROR_SUCCESS &&
                       existing.QueryValue(kBlobValue, &blob) == ERROR_SUCCESS;
  if (present && disposition == kCertStoreAddNew) return Fail(kCryptEExists, false);
  if (present && disposition == kCertStoreAddUseExisting) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  RegKey entry;
  // Reached when the entry is absent or the disposition is neither of the two handled above; in
  // the latter case the new Blob replaces the old one.
  uint32_t error = impl_->key->Create(entry_path, kKeyAllAccess | kKeyWow64_64Key, &entry);
  if (error == ERROR_SUCCESS) {
    const std::vector<uint8_t> bytes = SerializedBlob(certificate);
    error = entry.SetValue(kBlobValue, kRegBinary, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (error != ERROR_SUCCESS) return Fail(error, false);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace zr::crypto
