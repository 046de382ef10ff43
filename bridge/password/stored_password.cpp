#include "bridge/password/stored_password.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/password/base64.h"
#include "bridge/password/pass_phrase_setting.h"
#include "bridge/support/utf8_conversion.h"
#include "platform/crypto/crypto_provider.h"

namespace oramektwain {
namespace {

using zr::crypto::CryptHash;
using zr::crypto::CryptKey;
using zr::crypto::CryptProvider;

constexpr size_t kMaxStoredText = 256;
// A 129-byte buffer of which the last byte stays the terminator: plain texts of 128 bytes or more
// are refused.
constexpr uint32_t kWideResultBuffer = 129;

// The provider the host's side used: the default one, else the enhanced one by name, else the
// default one without the verify-only flag or with a new key set.
std::unique_ptr<CryptProvider> AcquireProvider() {
  using namespace zr::crypto;
  const struct {
    std::u16string_view name;
    uint32_t flags;
  } attempts[] = {{u"", kCryptVerifyContext},
                  {kEnhancedProviderName, kCryptVerifyContext},
                  {u"", 0},
                  {u"", kCryptNewKeySet}};
  for (const auto& attempt : attempts) {
    if (auto provider = CryptProvider::Acquire(attempt.name, kProvRsaFull, attempt.flags)) {
      return provider;
    }
  }
  return nullptr;
}

std::unique_ptr<CryptKey> DeriveKey(const CryptProvider& provider, const PassPhrase& phrase,
                                    std::unique_ptr<CryptHash>& hash) {
  hash = CryptHash::Create(provider, zr::crypto::kCalgMd5);
  if (hash == nullptr || !hash->HashData(phrase.data(), phrase.size())) {
    return nullptr;
  }
  return CryptKey::Derive(provider, zr::crypto::kCalgRc2, *hash, zr::crypto::kCryptExportable);
}

// '=' among the last three characters of the text (all of them when it is shorter). The text is
// the one the codec kept, without white space, so trailing line ends do not hide the padding.
uint32_t PaddingCount(const char* text) {
  const size_t length = std::strlen(text);
  uint32_t count = 0;
  for (size_t i = length > 3 ? length - 3 : 0; i < length; ++i) {
    count += text[i] == '=' ? 1 : 0;
  }
  return count;
}

}  // namespace

void WipeSecret(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void WipeSecret(std::u16string& secret) {
  explicit_bzero(secret.data(), secret.size() * sizeof(char16_t));
  secret.clear();
}

bool DecryptPassword(const char* text, uint32_t length, uint8_t* result, uint32_t capacity,
                     uint32_t* result_length) {
  if (text == nullptr || result == nullptr || result_length == nullptr) {
    return false;
  }
  std::vector<char> work(static_cast<size_t>(length) + 8, '\0');
  std::memcpy(work.data(), text, length);

  std::optional<PassPhrase> phrase = ReadPassPhrase();
  std::unique_ptr<CryptProvider> provider = phrase ? AcquireProvider() : nullptr;
  std::unique_ptr<CryptHash> hash;
  std::unique_ptr<CryptKey> key = provider ? DeriveKey(*provider, *phrase, hash) : nullptr;
  if (phrase) {
    explicit_bzero(phrase->data(), phrase->size());
  }
  if (key == nullptr) {
    return false;
  }

  CBase64 base64;
  base64.Decode(work.data());
  uint8_t* data = nullptr;
  const uint32_t decoded = base64.GetBinary(&data);
  const uint32_t padding = PaddingCount(base64.Text());
  explicit_bzero(work.data(), work.size());
  if (padding > decoded) {
    return false;
  }
  uint32_t plain_length = decoded - padding;
  if (!key->Decrypt(true, data, &plain_length)) {
    return false;
  }
  if (plain_length >= capacity) {
    *result_length = plain_length;
    return false;
  }
  std::memcpy(result, data, plain_length);
  *result_length = plain_length;
  return true;
}

std::u16string DecryptPasswordW(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxStoredText) {
    return {};
  }
  std::string utf8;
  WideToUtf8(text, utf8);
  uint8_t result[kWideResultBuffer] = {};
  uint32_t result_length = 0;
  std::u16string plain;
  if (DecryptPassword(utf8.c_str(), static_cast<uint32_t>(utf8.size()), result, sizeof(result) - 1,
                      &result_length)) {
    const size_t end = strnlen(reinterpret_cast<const char*>(result), result_length);
    Utf8ToWide(std::string_view(reinterpret_cast<const char*>(result), end), plain);
  }
  explicit_bzero(result, sizeof(result));
  return plain;
}

}  // namespace oramektwain
