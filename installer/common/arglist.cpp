/*
 * Cuts narrow or wide text into items and keeps a growable list of owned heap blocks. Each split
 * method clears the list, chooses a table and passes it to SplitSeparated or SplitPairs, which
 * store characters through an ItemWriter, terminate every item and trim them all at the end. The
 * count and the wide flag left by the last split decide what GetArgString hands out. PTRARRAY
 * holds blocks and their deleters in two parallel arrays, which must be grown, shifted and freed
 * together.
 */
#include "installer/common/arglist.h"

#include <cstring>

namespace zr::installer {
namespace {

template <typename Char>
bool IsBlankText(const Char* text) {
  for (; *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
      return false;
  }
  return true;
}

template <typename Char>
bool InSet(Char c, const Char* set) {
  // A null set matches nothing, so a split without separators cuts only at closing quotes.
  for (; set && *set; ++set) {
    if (*set == c)
      return true;
  }
  return false;
}

// Trims blanks, tabs, line ends and double quotes from both ends of a terminated item, in place.
template <typename Char>
void TrimItem(Char* item) {
  auto trimmed = [](Char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"'; };
  size_t length = std::char_traits<Char>::length(item);
  size_t first = 0;
  while (first < length && trimmed(item[first]))
    ++first;
  // The ranges overlap, hence memmove; the extra character carries the terminator along.
  std::memmove(item, item + first, (length - first + 1) * sizeof(Char));
  length -= first;
  while (length > 0 && trimmed(item[length - 1]))
    item[--length] = 0;
}

// Collects characters into table slots of `slot` characters; an item longer than its slot is cut.
template <typename Char>
class ItemWriter {
 public:
  ItemWriter(ArgSlots<Char>& table, size_t limit) : table_(table), limit_(limit) {}
  Char* current(int index) { return table_.Slot(static_cast<size_t>(index)); }
  void Take(int index, size_t* length, Char c) {
    // One place stays free for the terminator: a limit of 260 stores at most 259 characters and
    // drops the rest.
    if (*length + 1 < limit_)
      current(index)[(*length)++] = c;
  }
  void End(int index, size_t length) { current(index)[length] = 0; }

 private:
  ArgSlots<Char>& table_;
  size_t limit_;
};

// With "," as separator, `a,"b c",d` gives a, b c and d: the closing quote ends the second item,
// and the comma after it finds an empty item and adds none. `a,,b` gives three items, the middle
// one empty, because a separator directly after another counts. A separator at the very start adds
// nothing.
template <typename Char>
int SplitSeparated(const Char* text, const Char* separators, ArgSlots<Char>& table, size_t slot, int max_items) {
  ItemWriter<Char> writer(table, slot);
  enum { kNone, kDouble, kSingle } quote = kNone;
  int count = 0;
  size_t length = 0;  // characters in the current item
  size_t taken = 0;   // characters taken since the last item end
  Char previous = 0;
  for (const Char* p = text; *p && count < max_items; previous = *p, ++p) {
    const Char c = *p;
    bool ends = false;
    // Inside one kind of quote the other kind is an ordinary character, so "it's" in double quotes
    // stays whole.
    if (c == '"' && quote != kSingle) {
      ends = quote == kDouble;
      quote = quote == kDouble ? kNone : kDouble;
    } else if (c == '\'' && quote != kDouble) {
      ends = quote == kSingle;
      quote = quote == kSingle ? kNone : kSingle;
    } else if (quote == kNone && InSet(c, separators)) {
      ends = true;
    } else {
      writer.Take(count, &length, c);
      ++taken;
    }
    if (!ends)
      continue;
    writer.End(count, length);
    const bool is_quote = c == '"' || c == '\'';
    const bool doubled_separator = !is_quote && p != text && InSet(previous, separators);
    if (is_quote || !IsBlankText(writer.current(count)) || doubled_separator)
      ++count;
    length = 0;
    taken = 0;
  }
  // The last item has no separator behind it and is closed here; text that ends in a separator
  // adds no empty item.
  if (taken > 0 && count < max_items) {
    writer.End(count, length);
    ++count;
  }
  for (int i = 0; i < count; ++i)
    TrimItem(writer.current(i));
  return count;
}

// `key="a,b",more=1` gives key, then a,b and then more=1: the quoted comma does not split, and
// only the first '=' of the whole text does.
template <typename Char>
int SplitPairs(const Char* text, ArgSlots<Char>& table, size_t item_limit, int max_items) {
  ItemWriter<Char> writer(table, item_limit);
  bool in_double = false, in_single = false, seen_equals = false;
  int count = 0;
  size_t length = 0;
  for (const Char* p = text; *p && count < max_items; ++p) {
    const Char c = *p;
    if (c == '"' && !in_single)
      in_double = !in_double;
    if (c == '\'' && !in_double)
      in_single = !in_single;
    const bool outside = !in_double && !in_single;
    if (outside && (c == ',' || (c == '=' && !seen_equals))) {
      seen_equals = seen_equals || c == '=';
      writer.End(count++, length);
      length = 0;
      continue;
    }
    writer.Take(count, &length, c);
  }
  // The rest always forms an item, even an empty one, so `key=` gives two.
  if (count < max_items)
    writer.End(count++, length);
  for (int i = 0; i < count; ++i)
    TrimItem(writer.current(i));
  return count;
}

}  // namespace

// The narrow table takes its size from max_narrow_, which must therefore stay declared before it.
ARGLIST::ARGLIST(int max_narrow_items)
    : max_narrow_(max_narrow_items > 0 ? max_narrow_items : kMaxItems),
      narrow_(static_cast<size_t>(max_narrow_), kNarrowSlot) {
  Clear();
}

int ARGLIST::Clear() {
  narrow_.Clear();
  wide_.Clear();
  count = 0;
  wide = false;
  return 0;
}

bool ARGLIST::IsBlankA(const char* text) {
  return !text || IsBlankText(text);
}
bool ARGLIST::IsBlank(const char16_t* text) {
  return !text || IsBlankText(text);
}

int ARGLIST::SplitA(const char* text, const char* separators) {
  if (!text)
    return 0;
  // The text must not be an item of this same list, since Clear empties the slots before the text
  // is read.
  Clear();
  count = SplitSeparated(text, separators, narrow_, kNarrowSlot, max_narrow_);
  return count;
}

int ARGLIST::Split(const char16_t* text, const char16_t* separators) {
  if (!text)
    return 0;
  Clear();
  // Set after Clear, which resets the flag to narrow.
  wide = true;
  count = SplitSeparated(text, separators, wide_, kWideSlot, kMaxItems);
  return count;
}

int ARGLIST::SplitKeyValueA(const char* text) {
  if (!text || !*text)
    return 0;
  Clear();
  count = SplitPairs(text, narrow_, 260, max_narrow_);
  return count;
}

int ARGLIST::SplitKeyValue(const char16_t* text) {
  if (!text || !*text)
    return 0;
  Clear();
  wide = true;
  // The limit may be below the slot size, as here, but never above it: ItemWriter checks only the
  // limit.
  count = SplitPairs(text, wide_, 520, kMaxItems);
  return count;
}

const void* ARGLIST::GetArgString(int index) const {
  if (index < 0 || index >= count)
    return nullptr;
  const size_t at = static_cast<size_t>(index);
  return wide ? static_cast<const void*>(wide_.Get(at)) : static_cast<const void*>(narrow_.Get(at));
}

PTRARRAY::PTRARRAY() = default;

PTRARRAY::~PTRARRAY() {
  if (flags & 1)
    RemoveAll();
  delete[] items;
  delete[] deleters_;
}

// Returns 0 without taking the block when the element count is below 1 or memory runs out; the
// caller then still owns it.
int PTRARRAY::InsertRaw(void* pointer, int32_t elements, int index, Deleter deleter) {
  if (growth <= 0)
    growth = 4;
  if (elements < 1)
    return 0;
  if (index < 0 || index > count)
    index = count;
  // RemoveAll leaves the capacity as it was, so the null test is what forces a new allocation
  // afterwards.
  if (!items || count + 1 > capacity) {
    // Rounds to a multiple of the growth step that is above the count: with step 4, a count of 4
    // gives 8, and 5 gives 9 - 1 = 8.
    const int32_t new_capacity = (count + growth) - ((count + growth) % growth);
    Item* grown = new (std::nothrow) Item[new_capacity];
    Deleter* grown_deleters = new (std::nothrow) Deleter[new_capacity];
    if (!grown || !grown_deleters) {
      delete[] grown;
      delete[] grown_deleters;
      return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
      grown[i < index ? i : i + 1] = items[i];
      grown_deleters[i < index ? i : i + 1] = deleters_[i];
    }
    delete[] items;
    delete[] deleters_;
    items = grown;
    deleters_ = grown_deleters;
    capacity = new_capacity;
  } else {
    // Runs from the end down so that no entry is overwritten before it has moved.
    for (int32_t i = count; i > index; --i) {
      items[i] = items[i - 1];
      deleters_[i] = deleters_[i - 1];
    }
  }
  items[index] = Item{pointer, elements == 1 ? 0 : elements};
  deleters_[index] = deleter;
  return ++count;
}

void PTRARRAY::RemoveAll() {
  if (!items)
    return;
  for (int32_t i = 0; i < count; ++i) {
    if (items[i].pointer)
      deleters_[i](items[i].pointer);
  }
  delete[] items;
  delete[] deleters_;
  items = nullptr;
  deleters_ = nullptr;
  count = 0;
}

}  // namespace zr::installer
