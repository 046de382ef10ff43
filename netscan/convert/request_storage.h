// Storage for the values and entries a request points into when their number is not fixed: each
// value keeps its address until the storage goes, however many are added.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zr::netscan {

class RequestStorage {
 public:
  // Points `member` at a kept copy of `text` when it is not empty (a code without a value name
  // leaves its element out).
  void Code(std::string*& member, std::string text) {
    if (!text.empty()) {
      member = &texts_.emplace_back(std::move(text));
    }
  }
  // Points `member` at a kept copy of a caller's text; NULL leaves the element out.
  void Text(std::string*& member, const char* text) {
    if (text != nullptr) {
      member = &texts_.emplace_back(text);
    }
  }
  // Points `member` at a kept copy of `value`.
  void Number(int*& member, int value) { member = &numbers_.emplace_back(value); }

  // A new default entry of type T, kept here.
  template <typename T>
  T* Entry() {
    auto entry = std::make_shared<T>();
    entries_.push_back(entry);
    return entry.get();
  }

 private:
  std::deque<std::string> texts_;
  std::deque<int> numbers_;
  std::vector<std::shared_ptr<void>> entries_;
};

}  // namespace zr::netscan
