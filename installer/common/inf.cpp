/*
 * Opens one setup information file and answers lookups by trying a section under several decorated
 * names until one has what was asked for. The constructor runs Open, which collects the
 * decorations as its last step; SectionForms puts them and the platform's suffixes in order, and
 * GetLineCount, GetLineByIndex and FindFirstLine go down that list. The lookups by exact name skip
 * it. With no open handle, lookups answer -1 or false instead of calling the Setup API.
 */
#include "installer/common/inf.h"

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"

namespace zr::installer {

namespace {

// _wtoi: leading blanks, a sign and digits; anything else ends the number.
int WideToInt(const char16_t* text) {
  if (text == nullptr) return 0;
  while (*text == u' ' || *text == u'\t') ++text;
  bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  long long value = 0;
  // No digit is taken once the value has reached 1000000000, so the long long cannot overflow
  // however long the text is.
  for (; *text >= u'0' && *text <= u'9' && value < 1000000000LL; ++text) value = value * 10 + (*text - u'0');
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

INF::INF(std::u16string_view path, int32_t platform) : path_(path.substr(0, 259)), platform_(platform) { Open(); }

INF::~INF() { Close(); }

void INF::Open() {
  api_ = std::make_unique<QVAPI>();
  if (!path_.empty()) {
    uint32_t error_line = 0;
    handle_ = SetupOpenInfFile(path_, u"", INF_STYLE_WIN4, &error_line);
    if (handle_ == nullptr) {
      DebugLogW(u"SetupOpenInfFile error - %ld, [%s]\n", static_cast<long>(GetLastError()), path_.c_str());
      // Only the last letter changes: "oem.in2" is tried as "oem.inf". path_ keeps the new name
      // even when that does not open either. The comparison minds case, so "IN2" gets no second
      // try.
      if (path_.size() >= 3 && path_.compare(path_.size() - 3, 3, u"in2") == 0) {
        path_.back() = u'f';
        handle_ = SetupOpenInfFile(path_, u"", INF_STYLE_WIN4, &error_line);
      }
    }
  }
  GetDecorations();
}

void INF::Close() {
  if (handle_ != nullptr) SetupCloseInfFile(handle_);
  handle_ = nullptr;
  api_.reset();
}

void INF::GetDecorations() {
  DebugLogW(u"INF::GetDecorations()\n");
  decorations_.clear();
  INFCONTEXT context;
  // The null key takes the first line of the section whatever its key; the lines of further
  // manufacturers are not read.
  if (handle_ == nullptr || !SetupFindFirstLine(handle_, u"Manufacturer", nullptr, &context)) return;
  uint32_t fields = SetupGetFieldCount(&context);
  if (fields < 1) return;
  // Field 1 names the models section. In "%Maker% = Models, NTamd64, NTx86.6.1" the decorations
  // are fields 2 and 3; a line with field 1 alone adds none.
  for (uint32_t i = 2; i <= fields; ++i) {
    std::u16string decoration;
    InfField(&context, i, &decoration);
    ARGLIST parts;
    // "NTamd64.10.0" has 10 as its second part and is left out, "NTx86.6.1" has 6 and stays;
    // "NTamd64" has no version to judge and stays too.
    parts.Split(decoration.c_str(), u".");
    // A decoration for Windows major version 7 or later is never used.
    if (parts.count >= 2 && WideToInt(parts.GetArgStringW(1)) >= 7) continue;
    decoration.resize(std::min(decoration.size(), kMaxDecoration));
    DebugLogW(u"   Added [%s]\n", decoration.c_str());
    decorations_.push_back(std::move(decoration));
  }
}

const std::u16string& INF::GetClass() {
  INFCONTEXT context;
  class_.clear();
  if (handle_ != nullptr && SetupFindFirstLine(handle_, u"Version", u"Class", &context)) {
    GetStringField(&context, 1, &class_);
  }
  return class_;
}

std::vector<std::u16string> INF::SectionForms(std::u16string_view section) const {
  std::u16string s(section);
  std::vector<std::u16string> forms;
  // Indexes 0, 2, 4 and so on: of NTamd64, NTx86 and NTia64 the first and third give a form. They
  // come before the fixed suffixes and so win over them.
  for (size_t i = 0; i < decorations_.size(); i += 2) forms.push_back(s + u"." + decorations_[i]);
  if (platform_ == kPlatformX64) forms.push_back(s + u".ntamd64");
  if (platform_ == kPlatformIa64) forms.push_back(s + u".ntia64");
  if (platform_ == kPlatformX64 || platform_ == kPlatformIa64) forms.push_back(s + u".ntx64");
  forms.push_back(s + u".ntx86");
  forms.push_back(s + u".nt");
  forms.push_back(s + u".x86");
  forms.push_back(s);
  return forms;
}

int32_t INF::GetLineCount(std::u16string_view section) const {
  if (handle_ == nullptr) return -1;
  for (const std::u16string& form : SectionForms(section)) {
    // An existing form without lines counts 0 and ends the search; only -1 moves on to the next
    // form.
    int32_t count = SetupGetLineCount(handle_, form);
    if (count != -1) return count;
  }
  return SetupGetLineCount(handle_, section);
}

bool INF::GetLineByIndex(std::u16string_view section, uint32_t index, INFCONTEXT* context) const {
  if (handle_ == nullptr) return false;
  for (const std::u16string& form : SectionForms(section)) {
    // Each index is searched on its own: with 3 lines in "S.ntamd64" and 6 in "S", index 4 is
    // answered from "S" although the first form exists.
    if (SetupGetLineByIndex(handle_, form, index, context)) return true;
  }
  return false;
}

bool INF::FindFirstLine(std::u16string_view section, const char16_t* key, INFCONTEXT* context) const {
  if (handle_ == nullptr) return false;
  for (const std::u16string& form : SectionForms(section)) {
    if (SetupFindFirstLine(handle_, form, key, context)) return true;
  }
  return false;
}

int32_t INF::GetNamedLineCount(std::u16string_view section) const {
  return handle_ == nullptr ? -1 : SetupGetLineCount(handle_, section);
}

bool INF::GetNamedLineByIndex(std::u16string_view section, uint32_t index, INFCONTEXT* context) const {
  return handle_ != nullptr && SetupGetLineByIndex(handle_, section, index, context);
}

bool INF::FindNamedFirstLine(std::u16string_view section, const char16_t* key, INFCONTEXT* context) const {
  return handle_ != nullptr && SetupFindFirstLine(handle_, section, key, context);
}

bool INF::GetIntField(const INFCONTEXT* context, uint32_t field, int32_t* value) const {
  return handle_ != nullptr && SetupGetIntField(context, field, value);
}

bool INF::GetStringField(const INFCONTEXT* context, uint32_t field, char16_t* buffer, uint32_t size,
                         uint32_t* required) const {
  return handle_ != nullptr && SetupGetStringField(context, field, buffer, size, required);
}

bool INF::GetStringField(const INFCONTEXT* context, uint32_t field, std::u16string* out, size_t limit) const {
  if (handle_ == nullptr || !InfField(context, field, out)) return false;
  // A longer field is cut without a sign to the caller: the result is still true.
  if (out->size() > limit) out->resize(limit);
  return true;
}

bool INF::OpenAppendInf(std::u16string_view path, uint32_t* error_line) {
  return handle_ != nullptr && SetupOpenAppendInfFile(path, handle_, error_line);
}

}  // namespace zr::installer
