/*
 * Loads the TWAIN data source manager for the length of one call, opens it, and walks the data
 * sources until one matches by product family and version text. LoadedDsm owns the module, so the
 * entry point it hands out is valid while that object lives. The calls keep the manager's order:
 * MSG_OPENDSM, MSG_GETFIRST, repeated MSG_GETNEXT, and MSG_CLOSEDSM, with the same application
 * identity passed throughout.
 */
#include "sources/store/default_source.h"

#include <cstring>
#include <string_view>

#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "sources/include/profilestore_results.h"
#include "sources/twain/twain_types.h"

namespace zr::sources {
namespace {

using namespace zr::twain;

void SetText(TW_STR32& field, std::string_view text) {
  // Clearing the field first and copying at most one byte less than its size guarantees a
  // terminator: a 40-character text is cut to 33 in the 34-byte field.
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field) - 1));
}

// A TW_STR32 read within its 34 bytes, whether or not it holds a terminator.
std::string_view FieldText(const TW_STR32& field) {
  return std::string_view(field, strnlen(field, sizeof(field)));
}

TW_IDENTITY ApplicationIdentity() {
  TW_IDENTITY identity{};
  // The manager assigns the id when it is opened, so later calls must pass this same structure and
  // not a fresh one.
  identity.Id = 0;
  identity.Version.MajorNum = 0;
  identity.Version.MinorNum = 1;
  identity.Version.Language = TWLG_USA;
  identity.Version.Country = TWCY_USA;
  SetText(identity.Version.Info, "0.1.0.1");
  identity.ProtocolMajor = 2;
  identity.ProtocolMinor = 1;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  SetText(identity.Manufacturer, "Oramek Sulve Corporation");
  SetText(identity.ProductFamily, "Oramek TWAIN Driver");
  SetText(identity.ProductName, "VelloqSettings");
  return identity;
}

class LoadedDsm {
 public:
  LoadedDsm() {
    // By full path from the Windows folder only: never a file of that name in the current folder.
    module_ = LoadModule(KnownFolderPath(KnownFolder::kWindows) + u"\\TWAIN_32.DLL");
    if (module_ != nullptr)
      entry_ = GetModuleFunction<DSMENTRYPROC>(module_, "DSM_Entry");
  }
  ~LoadedDsm() {
    if (module_ != nullptr)
      FreeModule(module_);
  }
  LoadedDsm(const LoadedDsm&) = delete;
  LoadedDsm& operator=(const LoadedDsm&) = delete;
  DSMENTRYPROC entry() const { return entry_; }

 private:
  ModuleHandle module_ = nullptr;
  DSMENTRYPROC entry_ = nullptr;
};

}  // namespace

int32_t QueryDefaultSourceName(char16_t* buffer) {
  if (buffer == nullptr)
    return ZRVQ_E_BADARG;
  LoadedDsm dsm;
  DSMENTRYPROC entry = dsm.entry();
  // A module that did not load and one without DSM_Entry both end here.
  if (entry == nullptr)
    return 0;

  TW_IDENTITY application = ApplicationIdentity();
  uint64_t parent = 0;  // the desktop window
  if (entry(&application, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
    return ZRVQ_E_DSM;
  }
  int32_t result = ZRVQ_E_NOSOURCE;
  TW_IDENTITY source{};
  TW_UINT16 message = MSG_GETFIRST;
  while (entry(&application, nullptr, DG_CONTROL, DAT_IDENTITY, message, &source) == TWRC_SUCCESS) {
    message = MSG_GETNEXT;
    if (FieldText(source.ProductFamily) == "ORAMEK CORPORATION" &&
        FieldText(source.Version.Info) == "Version 2.000") {
      CopyToField(AnsiToUtf16(FieldText(source.ProductName), kCodePageAnsi), buffer, 128);
      result = 1;
      break;
    }
    // Cleared so that no text of the source just rejected remains in the structure for the next
    // comparison.
    source = TW_IDENTITY{};
  }
  // Reached after a match as well as at the end of the list, so a manager that was opened is
  // closed on both ways out.
  entry(&application, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
  return result;
}

}  // namespace zr::sources
