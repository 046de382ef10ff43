// ARGLIST: cuts one line of text into at most 50 items, honouring double and single quotes, and
// PTRARRAY: a growable array of owned heap blocks. The installer programs use both everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::installer {

// Item slots of a fixed size, each made on first use, so a list costs what it holds rather than its
// largest shape. A slot's memory stays put until the list goes: an item read before a later split
// reads that split's item, never freed memory.
template <typename Char>
class ArgSlots {
 public:
  ArgSlots(size_t slots, size_t slot_chars) : slot_chars_(slot_chars), slots_(slots) {}
  Char* Slot(size_t index) {
    std::vector<Char>& slot = slots_[index];
    if (slot.empty()) slot.resize(slot_chars_);
    return slot.data();
  }
  const Char* Get(size_t index) const { return slots_[index].data(); }
  // Every made slot becomes the empty text.
  void Clear() {
    for (std::vector<Char>& slot : slots_) {
      if (!slot.empty()) slot[0] = 0;
    }
  }

 private:
  size_t slot_chars_;
  std::vector<std::vector<Char>> slots_;
};

class ARGLIST {
 public:
  static constexpr int kMaxItems = 50;
  static constexpr size_t kNarrowSlot = 260;  // characters of a narrow item, terminator included
  static constexpr size_t kWideSlot = 1024;   // characters of a wide item, terminator included

  // devprobe's copy keeps up to 300 narrow items (kDevprobeItems); every other copy 50.
  static constexpr int kDevprobeItems = 300;
  explicit ARGLIST(int max_narrow_items = kMaxItems);
  // Empties both tables; returns 0.
  int Clear();

  // True when every character is a blank, tab, LF or CR (also for the empty text).
  static bool IsBlankA(const char* text);
  static bool IsBlank(const char16_t* text);

  // Splits at any character of `separators` outside quotes; returns the item count. A null text
  // gives 0 and leaves the list as it was.
  int SplitA(const char* text, const char* separators);
  int Split(const char16_t* text, const char16_t* separators);
  // Splits "key=value,more" at the first '=' and at every ',' outside quotes; quotes stay in the
  // items but surrounding double quotes are trimmed. A null or empty text gives 0.
  int SplitKeyValueA(const char* text);
  int SplitKeyValue(const char16_t* text);

  // Item `index` of the last split: narrow after a narrow split, wide after a wide one; null past
  // the count. Use the typed forms to read it.
  const void* GetArgString(int index) const;
  const char* GetArgStringA(int index) const { return static_cast<const char*>(GetArgString(index)); }
  const char16_t* GetArgStringW(int index) const { return static_cast<const char16_t*>(GetArgString(index)); }

  int count = 0;
  bool wide = false;

 private:
  int max_narrow_ = kMaxItems;
  ArgSlots<char> narrow_;
  ArgSlots<char16_t> wide_{kMaxItems, kWideSlot};
};

class PTRARRAY {
 public:
  // One held block: its pointer and 0 for a single object or n for an array of n elements.
  struct Item {
    void* pointer;
    int32_t elements;
  };

  PTRARRAY();
  ~PTRARRAY();
  PTRARRAY(const PTRARRAY&) = delete;
  PTRARRAY& operator=(const PTRARRAY&) = delete;

  // Takes ownership of `pointer`, a block made with new (elements 1) or new[] (elements n), and
  // inserts it at `index` (-1 or past the end appends). Returns the new count, 0 when refused.
  template <typename T>
  int InsertAt(T* pointer, int32_t elements, int index) {
    return InsertRaw(pointer, elements, index, elements > 1 ? &DeleteArray<T> : &DeleteOne<T>);
  }
  // Frees every held block and the array.
  void RemoveAll();

  Item* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growth = 4;
  uint32_t flags = 1;  // bit 0: the array owns its blocks

 private:
  using Deleter = void (*)(void*);
  template <typename T>
  static void DeleteOne(void* p) {
    delete static_cast<T*>(p);
  }
  template <typename T>
  static void DeleteArray(void* p) {
    delete[] static_cast<T*>(p);
  }
  int InsertRaw(void* pointer, int32_t elements, int index, Deleter deleter);

  Deleter* deleters_ = nullptr;  // beside the items: how each block is freed
};

}  // namespace zr::installer
