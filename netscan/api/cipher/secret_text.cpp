#include "netscan/api/cipher/secret_text.h"

#include <openssl/crypto.h>

#include <utility>

namespace orameksulve {

void WipeBytes(void* data, size_t size) {
  if (data != nullptr && size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Assign(other.view());
  }
  return *this;
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  other.Clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Clear();
    text_ = std::move(other.text_);
    other.Clear();
  }
  return *this;
}

void SecretText::Assign(std::string_view text) {
  Clear();
  // Reserve first so the text lands in one allocation and no reallocation leaves a copy behind.
  text_.reserve(text.size());
  text_.assign(text);
}

void SecretText::Clear() {
  // The whole capacity, not only the size: a shorter assignment may have left older bytes.
  text_.resize(text_.capacity());
  WipeBytes(text_.data(), text_.size());
  text_.clear();
}

}  // namespace orameksulve
