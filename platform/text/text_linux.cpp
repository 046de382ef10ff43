/*
 * Converts text between UTF-8, UTF-16 and the supported code pages, and compares UTF-16 without
 * regard to case. UTF-8 and UTF-16 are converted by hand, while the other pages are looked up in a
 * fixed table and go through iconv. The table row found for a page also selects the converter
 * shared by the process. Calls that pass code page 0 depend on one atomic setting, read anew at
 * each lookup.
 */
#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Holds only numbers found in kCodePages: it starts at 1252 and SetAnsiCodePage checks the rest,
// so looking up page 0 finds a row.
std::atomic<unsigned> g_ansi_code_page{1252};

struct CodePageInfo {
  unsigned number;
  const char* iconv_name;
  bool double_byte;
  char16_t default_char;
};

// A row's position also picks its shared converters, so a CodePageInfo given to Iconv must be a
// reference into this array, not a copy.
constexpr std::array<CodePageInfo, 16> kCodePages{{
    {932, "CP932", true, 0x30FB},
    {936, "CP936", true, u'?'},
    {949, "CP949", true, u'?'},
    {950, "CP950", true, u'?'},
    {1250, "CP1250", false, u'?'},
    {1251, "CP1251", false, u'?'},
    {1252, "CP1252", false, u'?'},
    {1253, "CP1253", false, u'?'},
    {1254, "CP1254", false, u'?'},
    {1255, "CP1255", false, u'?'},
    {1256, "CP1256", false, u'?'},
    {1257, "CP1257", false, u'?'},
    {1258, "CP1258", false, u'?'},
    {437, "CP437", false, u'?'},
    {850, "CP850", false, u'?'},
    {20127, "ASCII", false, u'?'},
}};

// UTF-8 has no row here, so callers test for 65001 before they ask.
const CodePageInfo* FindCodePage(unsigned code_page) {
  if (code_page == kCodePageAnsi) code_page = g_ansi_code_page.load();
  for (const auto& info : kCodePages) {
    if (info.number == code_page) return &info;
  }
  return nullptr;
}

// A converter between a code page and UTF-16LE. Opening one makes glibc look its module up again,
// which costs far more than converting a line, so each code page keeps one converter per direction
// for the process; a call finding it busy in another thread opens one of its own rather than wait.
class Iconv {
 public:
  enum Direction { kDecode, kEncode };

  Iconv(const CodePageInfo& info, Direction direction) {
    Shared& shared = SharedFor(info, direction);
    // Once taken, the lock is held until this object is destroyed, because the conversion state in
    // the descriptor belongs to one user at a time.
    if (shared.mutex.try_lock()) {
      lock_ = std::unique_lock<std::mutex>(shared.mutex, std::adopt_lock);
      if (!shared.opened) {
        shared.cd = Open(info, direction);
        // Set even when the open failed, so later users of this slot see the failure without
        // trying again.
        shared.opened = true;
      }
      cd_ = shared.cd;
      // Back to the initial state, whatever the last user left.
      if (ok()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    } else {
      cd_ = Open(info, direction);
      own_ = true;
    }
  }
  ~Iconv() {
    // Only a private descriptor is closed; a shared one stays open for the next user, and lock_
    // lets go of it after this body.
    if (own_ && ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  struct Shared {
    std::mutex mutex;
    bool opened = false;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
  };

  static iconv_t Open(const CodePageInfo& info, Direction direction) {
    // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
    // output.
    return direction == kDecode ? iconv_open("UTF-16LE", info.iconv_name) : iconv_open(info.iconv_name, "UTF-16LE");
  }
  // Kept for the life of the process, so converters of threads still running at exit stay valid.
  static Shared& SharedFor(const CodePageInfo& info, Direction direction) {
    static auto* const shared = new std::array<Shared, kCodePages.size() * 2>();
    // Two slots per row: 936 is row 1, so it decodes through slot 2 and encodes through slot 3.
    const size_t index = static_cast<size_t>(&info - kCodePages.data());
    return (*shared)[index * 2 + (direction == kDecode ? 0 : 1)];
  }

  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  bool own_ = false;
  std::unique_lock<std::mutex> lock_;
};

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600 here; its upper bits, 0x3D, give 0xD83D and its low ten, 0x200, give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Expects a code point up to U+10FFFF that is no surrogate, as nothing here checks. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Converts one run of ANSI bytes with iconv; undefined input becomes the code page's default char.
std::u16string DecodeWithIconv(std::string_view text, const CodePageInfo& info) {
  std::u16string out;
  out.reserve(text.size());
  Iconv cd(info, Iconv::kDecode);
  if (!cd.ok()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return out;
  }
  const char* in = text.data();
  size_t in_left = text.size();
  std::array<char16_t, 256> buffer;
  while (in_left > 0) {
    char* out_ptr = reinterpret_cast<char*>(buffer.data());
    size_t out_left = sizeof(buffer);
    size_t rc = iconv(cd.get(), const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
    const size_t produced = (sizeof(buffer) - out_left) / sizeof(char16_t);
    // Appended before the result is looked at, since iconv may have converted a good stretch
    // before it stopped.
    out.append(buffer.data(), produced);
    if (rc != static_cast<size_t>(-1)) continue;
    // The buffer is full but the input is fine: iconv has moved `in` on, and the next pass goes on
    // from there with an empty buffer.
    if (errno == E2BIG) continue;
    const auto byte = static_cast<unsigned char>(*in);
    if (info.number == 1252 && (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)) {
      out.push_back(byte);
    } else {
      out.push_back(info.default_char);
    }
    // Tested after the push, so the cut-off byte still leaves its one character in the output.
    if (errno == EINVAL) break;  // a lead byte cut off at the end
    ++in;
    --in_left;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* out_ptr = reinterpret_cast<char*>(buffer.data());
  size_t out_left = sizeof(buffer);
  // A call without input makes the decoder write out what it still holds back, such as a letter
  // waiting for a combining mark.
  iconv(cd.get(), nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer.data(), (sizeof(buffer) - out_left) / sizeof(char16_t));
  return out;
}

std::string EncodeWithIconv(std::u16string_view text, const CodePageInfo& info, bool* used_default) {
  std::string out;
  out.reserve(text.size());
  Iconv cd(info, Iconv::kEncode);
  if (!cd.ok()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return out;
  }
  const char* in = reinterpret_cast<const char*>(text.data());
  // iconv counts bytes, not UTF-16 units.
  size_t in_left = text.size() * sizeof(char16_t);
  std::array<char, 512> buffer;
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    size_t rc = iconv(cd.get(), const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // Unmappable character or unpaired surrogate: one '?' for the whole character.
    out.push_back('?');
    // Never cleared here; Utf16ToAnsi does that before the call.
    if (used_default) *used_default = true;
    char16_t unit;
    // Copied out because `in` is a byte pointer, not one to char16_t.
    std::memcpy(&unit, in, sizeof(unit));
    size_t skip = sizeof(char16_t);
    if (unit >= 0xD800 && unit <= 0xDBFF && in_left >= 2 * sizeof(char16_t)) {
      char16_t next;
      std::memcpy(&next, in + sizeof(char16_t), sizeof(next));
      // D83D DE00 is skipped as four bytes; in D83D 0041 only the first unit is skipped, and the
      // "A" is converted next.
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 2 * sizeof(char16_t);
    }
    skip = std::min(skip, in_left);
    in += skip;
    in_left -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful encoders (1258 composes) hold back their last character until flushed.
  char* out_ptr = buffer.data();
  size_t out_left = buffer.size();
  iconv(cd.get(), nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer.data(), buffer.size() - out_left);
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes, four bytes giving two.
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms, so they fall to the last branch along with stray
    // continuation bytes and everything from F5 up.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      // Below A0 the form would be overlong: E0 9F BF would spell U+07FF, which fits in two bytes.
      if (b == 0xE0) lo = 0xA0;
      // ED A0 would already begin U+D800.
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      // F0 8F BF BF would be an overlong U+FFFF.
      if (b == 0xF0) lo = 0x90;
      // F4 90 would begin U+110000, past the last code point.
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    // j ends as the number of bytes accepted, the lead byte included. The byte that breaks the
    // sequence is not consumed: E2 82 41 stops at j = 2, gives one U+FFFD, and 41 is then read as
    // "A".
    for (; j <= need && i + j < n; ++j) {
      const unsigned char c = s[i + j];
      const unsigned char min = j == 1 ? lo : 0x80;
      const unsigned char max = j == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Also true when the input ends inside a sequence.
    if (j <= need) {
      // Maximal subpart: the valid prefix counts as one replacement.
      out.push_back(kReplacement);
      i += j;
      continue;
    }
    AppendUtf16(out, cp);
    i += need + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a first guess; text of mostly three-byte characters makes the string grow.
  out.reserve(utf16.size() * 3 / 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text, unsigned code_page) {
  if (code_page == kCodePageUtf8) return Utf8ToUtf16(text);
  const CodePageInfo* info = FindCodePage(code_page);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return DecodeWithIconv(text, *info);
}

std::string Utf16ToAnsi(std::u16string_view text, unsigned code_page, bool* used_default) {
  // Cleared ahead of every return, so the caller reads a definite value even when the page is
  // unsupported.
  if (used_default) *used_default = false;
  if (code_page == kCodePageUtf8) return Utf16ToUtf8(text);
  const CodePageInfo* info = FindCodePage(code_page);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return EncodeWithIconv(text, *info, used_default);
}

unsigned AnsiCodePage() { return g_ansi_code_page.load(); }

void SetAnsiCodePage(unsigned code_page) {
  // Zero, 65001 and unknown numbers are ignored without an error and the old page stays. Zero
  // needs its own test, because FindCodePage would resolve it to the current page and accept it.
  if (code_page != kCodePageAnsi && FindCodePage(code_page)) g_ansi_code_page.store(code_page);
}

bool IsSupportedCodePage(unsigned code_page) {
  return code_page == kCodePageUtf8 || FindCodePage(code_page) != nullptr;
}

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // F7 is the division sign; shifting it would turn it into D7, the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1.
  if (c == 0xFF) return 0x178;
  // 3C2, the final sigma, stays as it is: no capital sits 0x20 below it.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // This Cyrillic row lies 0x50 above its capitals: U+0451 becomes U+0401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Orders by the value of the folded units, not by any language's alphabet; when one text begins
// the other, the shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldCase(a[i]);
    const char16_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so texts of different length cannot be equal and the size
  // test saves the walk.
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool EqualsNoCase(std::string_view utf8_a, std::string_view utf8_b) {
  // Invalid bytes become U+FFFD before the comparison, so two texts that differ only in which
  // invalid byte they hold compare equal.
  return EqualsNoCase(Utf8ToUtf16(utf8_a), Utf8ToUtf16(utf8_b));
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

bool CopyToField(std::u16string_view text, char16_t* field, size_t capacity) {
  // With no room even for the NUL nothing is written, and only an empty text counts as having
  // fitted.
  if (!field || capacity == 0) return text.empty();
  // One unit is kept for the NUL: "ABCDE" into a capacity of 4 leaves "ABC" and returns false.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  field[n] = 0;
  return n == text.size();
}

bool CopyToField(std::string_view text, char* field, size_t capacity) {
  if (!field || capacity == 0) return text.empty();
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
  return n == text.size();
}

size_t BoundedLength(const char16_t* text, size_t max_units) {
  if (!text) return 0;
  size_t n = 0;
  while (n < max_units && text[n] != 0) ++n;
  // Without a NUL in the first max_units units this is max_units, and nothing past them is read.
  return n;
}

}  // namespace zr
