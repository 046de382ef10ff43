// A byte text that holds a secret (a password, a cipher key or its source text, a user token).
// Its storage is wiped when the text is destroyed or replaced, so no copy stays behind in freed
// memory. Never log or show what it holds.
#pragma once

#include <string>
#include <string_view>

namespace orameksulve {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { Assign(text); }
  SecretText(const SecretText& other) { Assign(other.view()); }
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { Clear(); }

  // Replaces the content; the previous storage is wiped first.
  void Assign(std::string_view text);
  // Wipes and empties.
  void Clear();

  std::string_view view() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// Wipes a buffer in a way the compiler cannot drop.
void WipeBytes(void* data, size_t size);

}  // namespace orameksulve
