// The verbs of package-script action sections, in the order the dispatcher compares them.
#pragma once

#include <array>
#include <string_view>

namespace zr::installer::engine {

// How the dispatcher treats a verb's arguments and the values its handler returns.
enum class VerbKind {
  kSections,             // each argument a section; the value is not used
  kSectionsOrCondition,  // an argument "<% ... %>" is a condition script
  kExecFiles,            // the run's value: 1 when every section gave non-zero
  kVerifyApps,           // the run's value combines 0..3, a 2 holding
  kVerifyDriver,         // the run's value combines 0..2, a 2 holding
  kReturn,               // expressions, evaluated by the engine itself
  kAccepted,             // the line is accepted and does nothing
};

struct VerbRow {
  std::u16string_view word;
  std::u16string_view handler;  // the handler's name in the log
  VerbKind kind;
};

inline constexpr size_t kVerbCount = 25;

inline constexpr std::array<VerbRow, kVerbCount> kVerbTable = {{
    {u"CopyFonts", u"ProcessSectionCopyFonts", VerbKind::kSections},
    {u"CopyFiles", u"ProcessSectionCopyFiles", VerbKind::kSections},
    {u"DelFiles", u"ProcessSectionDelFiles", VerbKind::kSections},
    {u"CopyDirs", u"ProcessSectionCopyDirs", VerbKind::kSections},
    {u"AddDirs", u"ProcessSectionAddDirs", VerbKind::kSections},
    {u"DelDirs", u"ProcessSectionDelDirs", VerbKind::kSectionsOrCondition},
    {u"AddRegs", u"ProcessSectionAddRegs", VerbKind::kSections},
    {u"DelRegs", u"ProcessSectionDelRegs", VerbKind::kSections},
    {u"ExecFiles", u"ProcessSectionExecFile", VerbKind::kExecFiles},
    {u"AddLinks", u"ProcessSectionAddLinks", VerbKind::kSections},
    {u"DelLinks", u"ProcessSectionDelLinks", VerbKind::kSections},
    {u"AddItemARP", u"ProcessSectionAddItemARP", VerbKind::kSections},
    {u"AddItemExtraARP", u"ProcessSectionAddItemExtraARP", VerbKind::kSections},
    {u"DelItemARP", u"ProcessSectionDelItemARP", VerbKind::kSections},
    {u"AddPnpDriver", u"", VerbKind::kAccepted},
    {u"VerifyPreqs", u"ProcessSectionVerifyPreqs", VerbKind::kSections},
    {u"VerifyApps", u"ProcessSectionVerifyApps", VerbKind::kVerifyApps},
    {u"VerifyDriver", u"ProcessSectionVerifyDriver", VerbKind::kVerifyDriver},
    {u"CallAPI", u"ProcessSectionCallAPI", VerbKind::kSections},
    {u"RenameAnyFolder", u"ProcessSectionRenameAnyFolder", VerbKind::kSections},
    {u"RemoveDriver", u"ProcessSectionRemoveDriver", VerbKind::kSections},
    {u"RemoveDriverPackage", u"ProcessSectionRemoveDriverPackage", VerbKind::kSectionsOrCondition},
    {u"IsAnyDriverExist", u"ProcessSectionIsAnyDriverExist", VerbKind::kSectionsOrCondition},
    {u"CreateService", u"", VerbKind::kAccepted},
    {u"Return", u"PkgInst::EvaluateReturn", VerbKind::kReturn},
}};

inline const std::array<VerbRow, kVerbCount>& VerbTable() { return kVerbTable; }

}  // namespace zr::installer::engine
