// Printer settings: keyword pairs applied to a printer's DEVMODE, stored the way each Windows
// generation keeps it, and the removal of the users' own copies.
#include <cstring>
#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/engine/device/devdata.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/devmode_keywords.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

// Reads a printer's DEVMODE from its driver, changes it by keyword pairs and writes it back as the
// printer's global one, then tells running programs. SetDevModeData drives this:
// BuildPrinterDevMode gets the settings, ApplyKeyword alters them, and
// ChangePrinterSettingsForCurrentOS stores them through SetDevModeForOS, which picks the way by
// Windows generation. The DEVMODE travels as raw bytes; PublicPart and StorePublicPart edit its
// public structure without touching the driver's private bytes behind it. RemoveUserDevMode works
// apart from that: it deletes per-user copies in the loaded registry hives and, if no user's hive
// is loaded, leaves a RunOnce command for the next logon.
constexpr char16_t kRemoteInstallKey[] = u"SOFTWARE\\Oramek Sulve\\RemoteInstall";
constexpr char16_t kRunOnceKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr uint32_t kSmtoNormal = 0;

// A buffer shorter than the public structure gives an all-zero DEVMODEW, so a caller that must
// tell failure from real settings has to test the bytes for being empty first.
DEVMODEW PublicPart(const DevModeBytes& bytes) {
  DEVMODEW dm{};
  if (bytes.size() >= sizeof dm) std::memcpy(&dm, bytes.data(), sizeof dm);
  return dm;
}

// Grows a short buffer but never shrinks a longer one, so private driver bytes after the public
// structure stay as they were.
void StorePublicPart(const DEVMODEW& dm, DevModeBytes* bytes) {
  if (bytes->size() < sizeof dm) bytes->resize(sizeof dm);
  std::memcpy(bytes->data(), &dm, sizeof dm);
}

// Leading decimal digits, with a sign; none gives 0.
int32_t LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  // Either sign is stepped over, but only a minus sets the flag: "-12abc" gives -12, "+5" gives 5
  // and "abc" gives 0.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping after each digit keeps the 64-bit value from overflowing however long the text is.
    // The result therefore stays between -2147483647 and 2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

const char16_t* ColorName(int16_t v) {
  return v == 2 ? u"DMCOLOR_COLOR" : v == 1 ? u"DMCOLOR_MONOCHROME" : u"not set";
}
// Only the four negative quality constants have names here; a positive value, which Windows takes
// as dots per inch, is logged as "not set".
const char16_t* QualityName(int16_t v) {
  return v == -4 ? u"DMRES_HIGH" : v == -3 ? u"DMRES_MEDIUM" : v == -2 ? u"DMRES_LOW" : v == -1 ? u"DMRES_DRAFT" : u"not set";
}
const char16_t* TrueTypeName(int16_t v) {
  return v == 1 ? u"DMTT_BITMAP" : v == 2 ? u"DMTT_DOWNLOAD" : v == 4 ? u"DMTT_DOWNLOAD_OUTLINE" : v == 3 ? u"DMTT_SUBDEV" : u"not set";
}

void LogSides(const char16_t* side, const DEVMODEW& dm) {
  DebugLogW(u"%sDevMode.dmColor == %s", side, ColorName(dm.dmColor));
  DebugLogW(u"%sDevMode.dmPrintQuality == %s", side, QualityName(dm.dmPrintQuality));
  DebugLogW(u"%sDevMode.dmTTOption == %s", side, TrueTypeName(dm.dmTTOption));
}

// Stores a keyword's value in the DEVMODE; false when the value names no constant.
bool ApplyKeyword(const DevModeKeyword& keyword, std::u16string_view value, DEVMODEW* dm) {
  int32_t number = 0;
  bool matched = false;
  switch (keyword.kind) {
    case DevModeValueKind::kNumber:
      number = LeadingNumber(value);
      matched = true;
      break;
    // The form name is zeroed first and at most 31 characters are copied, so the 32-character
    // field keeps its terminator and no tail of a longer, older name. A 40-character value is cut
    // to its first 31.
    case DevModeValueKind::kText: {
      std::fill(std::begin(dm->dmFormName), std::end(dm->dmFormName), u'\0');
      const size_t n = std::min<size_t>(value.size(), 31);
      std::copy_n(value.data(), n, dm->dmFormName);
      return true;
    }
    case DevModeValueKind::kConstant:
      // Names are compared exactly, with case. With no match the function returns false before
      // anything in the DEVMODE has changed.
      for (int i = 0; i < keyword.constant_count; ++i)
        if (value == keyword.constants[i].name) {
          number = keyword.constants[i].value;
          matched = true;
        }
      break;
  }
  if (!matched) return false;
  const auto v16 = static_cast<int16_t>(number);
  switch (keyword.field_bit) {
    case DM_ORIENTATION: dm->dmOrientation = v16; break;
    case DM_PAPERSIZE: dm->dmPaperSize = v16; break;
    case DM_COPIES: dm->dmCopies = v16; break;
    case DM_DEFAULTSOURCE: dm->dmDefaultSource = v16; break;
    case DM_PRINTQUALITY: dm->dmPrintQuality = v16; break;
    case DM_COLOR: dm->dmColor = v16; break;
    case DM_DUPLEX: dm->dmDuplex = v16; break;
    case DM_YRESOLUTION: dm->dmYResolution = v16; break;
    case DM_TTOPTION: dm->dmTTOption = v16; break;
    case DM_COLLATE: dm->dmCollate = v16; break;
    case DM_MEDIATYPE: dm->dmMediaType = static_cast<uint32_t>(number); break;
    default: break;
  }
  return true;
}

}  // namespace

// With a null handle the printer is opened here by name; otherwise the caller's handle is used and
// the name is not. Empty bytes mean that the printer could not be opened or the driver gave no
// settings, so callers must test for that.
DevModeBytes BuildPrinterDevMode(const char16_t* printer_name, const DEVMODEW& source, PrinterHandle* handle) {
  PrinterHandle own;
  PrinterHandle* printer = handle;
  if (printer == nullptr) {
    if (uint32_t error = PrinterHandle::Open(Text(printer_name), 0, &own)) {
      DebugLogW(u"Error: OpenPrinter failed");
      DebugLogW(u"%s", Utf8ToUtf16(std::to_string(error)).c_str());
      return {};
    }
    printer = &own;
  }
  DevModeBytes dm;
  // The first call, without buffers, asks the driver for the size it needs, and the second fetches
  // its current settings. Only a positive size and then IDOK count as success.
  if (printer->DocumentProperties(nullptr, nullptr, 0) <= 0 || printer->DocumentProperties(&dm, nullptr, DM_OUT_BUFFER) != IDOK) {
    DebugLogW(u"Error: DocumentProperties failed");
    return {};
  }
  // One field to hand to the driver: its dmFields bit, the texts to log, and the copy of that
  // member. A null success text means that success is not logged.
  struct Step {
    uint32_t bit;
    const char16_t* failure;
    const char16_t* success;
    void (*copy)(const DEVMODEW& from, DEVMODEW* to);
  };
  // The row order is the order of the driver calls, and each call starts from the bytes left by
  // the one before.
  static const Step kSteps[] = {
      {DM_ORIENTATION, u"Fails setting DM_ORIENTATION", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmOrientation = f.dmOrientation; }},
      {DM_PAPERSIZE, u"Fails setting DM_PAPERSIZE", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmPaperSize = f.dmPaperSize; }},
      {DM_PAPERWIDTH, u"Fails setting DM_PAPERWIDTH", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmPaperWidth = f.dmPaperWidth; }},
      {DM_PAPERLENGTH, u"Fails setting DM_PAPERLENGTH", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmPaperLength = f.dmPaperLength; }},
      {DM_SCALE, u"Fails setting DM_SCALE", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmScale = f.dmScale; }},
      {DM_COPIES, u"Fails setting DM_COPIES", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmCopies = f.dmCopies; }},
      {DM_PRINTQUALITY, u"Fails setting DM_PRINTQUALITY", u"Success settting DM_PRINTQUALITY", [](const DEVMODEW& f, DEVMODEW* t) { t->dmPrintQuality = f.dmPrintQuality; }},
      {DM_COLOR, u"Fails setting DM_COLOR", u"Success settting DM_COLOR", [](const DEVMODEW& f, DEVMODEW* t) { t->dmColor = f.dmColor; }},
      {DM_DUPLEX, u"Fails setting DM_DUPLEX", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmDuplex = f.dmDuplex; }},
      {DM_YRESOLUTION, u"Fails setting DM_YRESOLUTION", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmYResolution = f.dmYResolution; }},
      {DM_TTOPTION, u"Fails setting DM_TTOPTION", u"Success settting DM_TTOPTION", [](const DEVMODEW& f, DEVMODEW* t) { t->dmTTOption = f.dmTTOption; }},
      {DM_COLLATE, u"Fails setting DM_COLLATE", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmCollate = f.dmCollate; }},
      {DM_FORMNAME, u"Fails setting DM_FORMNAME", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { std::memcpy(t->dmFormName, f.dmFormName, sizeof t->dmFormName); }},
      {DM_MEDIATYPE, u"Fails setting DM_MEDIATYPE", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmMediaType = f.dmMediaType; }},
      {DM_DITHERTYPE, u"Fails setting DM_DITHERTYPE", nullptr, [](const DEVMODEW& f, DEVMODEW* t) { t->dmDitherType = f.dmDitherType; }},
  };
  // Fields go to the driver one at a time, so a refusal is logged against a single field and the
  // remaining ones are still tried.
  for (const Step& step : kSteps) {
    DEVMODEW current = PublicPart(dm);
    // A bit is only added when the source has it, and bits the driver had already set stay set.
    current.dmFields |= source.dmFields & step.bit;
    step.copy(source, &current);
    StorePublicPart(current, &dm);
    // The driver writes its merged answer into dm, so the input has to be a separate copy.
    const DevModeBytes input = dm;
    if (printer->DocumentProperties(&dm, &input, DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
      DebugLogW(u"%s", step.failure);
    else if (step.success != nullptr)
      DebugLogW(u"%s", step.success);
  }
  return dm;
}

// Logs both sides before overwriting, so the log still shows the target's old values. The whole
// public structure is replaced, whatever dmFields says.
void DevmodeCopy(const DEVMODEW& source, DEVMODEW* target) {
  LogSides(u"from", source);
  LogSides(u"to", *target);
  std::memset(target, 0, sizeof *target);
  *target = source;
}

// Fills global, which the caller then stores. In the branch for Windows 2003 or lower, source is
// rewritten as well, so the caller's DEVMODE may come back changed and shorter.
void SetDevModeForOS(const char16_t* printer_name, DevModeBytes* global, DevModeBytes* source, PrinterHandle* printer) {
  const QVAPI api;
  if (api.os_code == QVAPI::kOs2000) {
    DebugLogW(u"Set settings for Win2k");
    // Only the public part of global is replaced; the private bytes already in the printer's
    // record stay behind it.
    DEVMODEW target = PublicPart(*global);
    DevmodeCopy(PublicPart(*source), &target);
    StorePublicPart(target, global);
    BuildPrinterDevMode(printer_name, PublicPart(*source), printer);
  } else if (api.os_code <= QVAPI::kOs2003) {
    DebugLogW(u"Set settings for Win2k3 or lower");
    const DevModeBytes built = BuildPrinterDevMode(printer_name, PublicPart(*source), nullptr);
    if (!built.empty()) {
      DEVMODEW dm = PublicPart(*source);
      // The values come from the source, but dmFields is taken from the DEVMODE the driver has
      // just merged, so the bits follow the driver's answer.
      dm.dmFields = PublicPart(built).dmFields;
      dm.dmDriverExtra = 0;  // the driver's private bytes are not sent
      StorePublicPart(dm, source);
      // The buffer is cut to the public structure to agree with the dmDriverExtra of 0 stored just
      // before.
      source->resize(sizeof(DEVMODEW));
    }
    *global = *source;  // the printer's record points at the source itself
  } else {
    DebugLogW(u"Set settings for rest of OS");
    DebugLogW(u"DevmodeCopy(srcDevmode, *pi2.pDevMode)");
    DEVMODEW target = PublicPart(*global);
    DevmodeCopy(PublicPart(*source), &target);
    StorePublicPart(target, global);
  }
}

// Reads the printer's global DEVMODE, merges the caller's into it and writes it back over one
// handle. Full access is requested because the last step changes the printer. Returns true only
// when that write succeeded.
bool ChangePrinterSettingsForCurrentOS(const char16_t* printer_name, DevModeBytes* devmode) {
  PrinterHandle printer;
  if (PrinterHandle::Open(Text(printer_name), PRINTER_ALL_ACCESS, &printer) != 0) {
    DebugLogW(u"ERROR: Can't open printer");
    return false;
  }
  DevModeBytes global;
  if (printer.GetGlobalDevMode(&global) != 0 || global.empty()) {
    DebugLogW(u"ERROR: Can't get pi2 struct size");
    return false;
  }
  DebugLogW(u"ChangePrinterSettingsForCurrentOS(szPrinterName, *pi2, devMode, hPrinter)");
  SetDevModeForOS(printer_name, &global, devmode, &printer);
  const bool stored = printer.SetGlobalDevMode(global) == 0;
  if (!stored) DebugLogW(u"Can't call SetPrinter");
  const std::u16string name = Text(printer_name);
  LResult ignored = 0;
  // The broadcast goes out even when the store failed, and its outcome is ignored. The 1000 ms
  // limit keeps a hung window from blocking the installer, and the call waits for the answers, so
  // name outlives the use of its pointer.
  SendMessageTimeout(kHwndBroadcast, WM_DEVMODECHANGE, 0, reinterpret_cast<LParam>(name.c_str()), kSmtoNormal, 1000,
                     &ignored);
  return stored;
}

// Returns -1 only when no DEVMODE could be built. Unknown keywords, refused values and a failed
// store still end in 0, and the count of applied pairs goes only to the log.
int ZRPRNAPI::SetDevModeData(const char16_t* printer_name, PTRARRAY* pairs) {
  DevModeBytes dm = BuildPrinterDevMode(printer_name, DEVMODEW{}, nullptr);
  if (dm.empty()) {
    DebugLogW(u"Can't get printer settings");
    return -1;
  }
  int applied = 0;
  for (int32_t i = 0; pairs != nullptr && i < pairs->count; ++i) {
    const auto* pair = static_cast<const DEVMODEPAIR*>(pairs->items[i].pointer);
    if (pair == nullptr) continue;
    const std::u16string_view keyword = FieldText(pair->wszName);
    const std::u16string_view value = FieldText(pair->wszValue);
    DebugLogW(u"devMode name = [%s], Initial inputSet = [%d]\n", std::u16string(keyword).c_str(), applied);
    for (const DevModeKeyword& entry : kDevModeKeywords) {
      if (keyword != entry.keyword) continue;
      DEVMODEW public_part = PublicPart(dm);
      // A field whose bit the driver did not set in dmFields is left alone, and the break moves on
      // to the next pair.
      if ((public_part.dmFields & entry.field_bit) == 0) break;
      // The edit is made on a local copy and written back only when the value was accepted, so a
      // refused value leaves dm unchanged.
      if (ApplyKeyword(entry, value, &public_part)) {
        ++applied;
        StorePublicPart(public_part, &dm);
      }
      if (entry.kind == DevModeValueKind::kNumber)
        DebugLogW(u"%s = [%d], inputSet = [%d]\n", entry.field_bit == DM_COPIES ? u"COPIES" : u"RESOLUTION",
                  entry.field_bit == DM_COPIES ? public_part.dmCopies : public_part.dmYResolution, applied);
      else
        DebugLogW(u"%s = [%s], inputSet = [%d]\n", entry.keyword, std::u16string(value).c_str(), applied);
      break;
    }
  }
  if (!ChangePrinterSettingsForCurrentOS(printer_name, &dm)) DebugLogW(u"Can't set printer settings");
  return 0;
}

// Finds the lowest free number for a RunOnce value: with Quillap1 and Quillap2 present it returns
// 3. Any failed query ends the search, and a key that cannot be opened gives 1.
int ZRPRNAPI::GetRunOnceIndex() {
  RegKey run_once;
  const bool open = RegKey(RegRoot::kLocalMachine).Open(kRunOnceKey, kKeyQueryValue, &run_once) == 0;
  for (int n = 1;; ++n) {
    RegValue value;
    if (!open || run_once.QueryValue(u"Quillap" + Utf8ToUtf16(std::to_string(n)), &value) != 0) return n;
  }
}

// Returns the number of copies deleted, or -1 when there were none. A logon entry left for later
// does not count as a deletion.
int ZRPRNAPI::RemoveUserDevMode(const char16_t* printer_name) {
  const std::u16string printer = Text(printer_name);
  DebugLogW(u"RemoveUserDevMode - [%s]\n", printer.c_str());
  int count = 0;
  RegKey remote;
  uint32_t flag = 0;
  if (RegKey(RegRoot::kLocalMachine).Open(kRemoteInstallKey, kKeyAllAccess, &remote) == 0 &&
      remote.GetDword(u"delDM", &flag) == 0 && flag == 1) {
    // The flag is cleared as soon as it is seen, so it works once. It raises the starting count to
    // 100, which makes the return value positive even if no copy is deleted below.
    remote.SetDword(u"delDM", 0);
    count = 100;
  }
  int hives = 0;
  bool user_hive = false;
  RegKey users(RegRoot::kUsers);
  std::u16string hive;
  for (uint32_t i = 0; users.EnumKey(i, &hive) == 0; ++i) {
    ++hives;
    // The length separates user accounts from built-in hives: ".DEFAULT" and "S-1-5-18" have 8
    // characters, while the SID of an ordinary account is well over 20.
    if (hive.size() > 20) user_hive = true;
    RegKey per_user;
    if (users.Open(hive + u"\\Printers\\DevModePerUser", kKeyAllAccess, &per_user) == 0 &&
        !printer.empty() && per_user.DeleteValue(printer) == 0)
      ++count;
  }
  SendNotifyMessage(kHwndBroadcast, WM_WININICHANGE, 0, 0);
  // With a user's hive loaded, the deletion has already been tried on it. Only when none is loaded
  // does the work go on to the logon entry.
  if (hives > 0 && user_hive) return count > 0 ? count : -1;

  // The name ends up between quotes on a command line, so an empty name or one that SafeArgument
  // refuses gets no entry. The error code 87 is ERROR_INVALID_PARAMETER.
  if (!SafeArgument(printer) || printer.empty()) {
    m_nErrorCode = 87;
    DebugLogW(u"RemoveUserDevMode - printer name refused for the logon entry\n");
    return count > 0 ? count : -1;
  }
  std::error_code ec;
  // The running program is found through the host's /proc link and turned into a Windows path,
  // since RunOnce holds a Windows command line. The error_code form keeps a failed read from
  // throwing.
  const std::u16string program = ToWindowsPath(std::filesystem::read_symlink("/proc/self/exe", ec));
  RegKey run_once;
  if (RegKey(RegRoot::kLocalMachine).Create(kRunOnceKey, kKeyAllAccess, &run_once) == 0)
    run_once.SetString(u"Quillap" + Utf8ToUtf16(std::to_string(GetRunOnceIndex())),
                       program + u" delDM \"" + printer + u"\"");
  return count > 0 ? count : -1;
}

}  // namespace zr::installer::engine
