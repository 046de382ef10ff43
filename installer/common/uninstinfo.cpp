#include "installer/common/uninstinfo.h"

#include <memory>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/registry_utils.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/gdi/gdi.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/trust/removal_judgement.h"

namespace zr::installer {
namespace {

constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char16_t kUsbEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr char16_t kMakerEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum\\VIVARARE";
constexpr char16_t kMakerVendorId[] = u"vid_f5a1";
constexpr uint32_t kPollMs = 500;
// What a failed subkey listing is logged as.
constexpr char16_t kListOperation[] = u"GetEnumRegSubkeyCount";

const char16_t* Text(const char16_t* text) {
  return text ? text : u"";
}
std::u16string Decimal(int number) {
  return Utf8ToUtf16(std::to_string(number));
}

std::u16string Lower(std::u16string text) {
  for (auto& c : text)
    c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return text;
}

std::u16string ReadString(const std::u16string& key, const char16_t* name) {
  char16_t out[kRegNameSlot] = {};
  return GetRegValueStringLocal(RegRoot::kLocalMachine, key.c_str(), name, out, kKeyRead)
             ? std::u16string(out)
             : std::u16string();
}

// The value names of a key, taken before anything is undone.
std::vector<std::u16string> ValueNames(const std::u16string& key) {
  const uint32_t count = GetEnumRegValueCountLocal(RegRoot::kLocalMachine, key.c_str(), kKeyRead);
  std::unique_ptr<RegNameSlot[]> slots(count ? new (std::nothrow) RegNameSlot[count]() : nullptr);
  std::vector<std::u16string> names;
  if (!slots)
    return names;
  const uint32_t listed =
      GetEnumRegValuesLocal(RegRoot::kLocalMachine, key.c_str(), slots.get(), count, kKeyRead);
  for (uint32_t i = 0; i < listed; ++i)
    names.emplace_back(slots[i]);
  return names;
}

// The values below `key`, its own included. The walk keeps its own list of keys to visit and
// opens each from its parent by its whole stored name, so no name can make it loop or recurse.
uint32_t CountValues(const std::u16string& key) {
  constexpr size_t kMaxKeys = 100000;
  RegKey top;
  if (RegKey(RegRoot::kLocalMachine).Open(key, ApplyViewRule(kKeyRead), &top) != ERROR_SUCCESS)
    return 0;
  uint32_t count = 0;
  std::vector<RegKey> pending{top};
  for (size_t visited = 0; !pending.empty() && visited < kMaxKeys; ++visited) {
    const RegKey current = std::move(pending.back());
    pending.pop_back();
    RegKeyInfo info;
    if (current.QueryInfo(&info) != ERROR_SUCCESS)
      continue;
    count += info.value_count;
    for (uint32_t i = 0; i < info.subkey_count; ++i) {
      std::u16string name;
      RegKey child;
      if (current.EnumKey(i, &name) == ERROR_SUCCESS && !name.empty() &&
          current.Open(name, ApplyViewRule(kKeyRead), &child) == ERROR_SUCCESS)
        pending.push_back(std::move(child));
    }
  }
  return count;
}

RegRoot RootOfCode(int code) {
  switch (code) {
    case 1:
      return RegRoot::kClassesRoot;
    case 2:
      return RegRoot::kCurrentConfig;
    case 3:
      return RegRoot::kCurrentUser;
    default:
      return RegRoot::kLocalMachine;
  }
}

// The program of a command line, for the log: its arguments may carry passwords.
std::u16string ProgramOf(const std::u16string& command) {
  const std::vector<std::u16string> words = SplitCommandLine(command);
  return words.empty() ? std::u16string() : words.front();
}

}  // namespace

UNINSTINFO::UNINSTINFO(const char16_t* machine, const char16_t* product_key, const char16_t* root_path)
    : machine_(Text(machine)), root_path_(Text(root_path)), product_key_(Text(product_key)) {
  base_key_ = root_path_ + u"\\" + product_key_;
  item_count = static_cast<int32_t>(CountValues(base_key_));
}

int UNINSTINFO::AddUninstInfo(int type, const char16_t* item, int parameter, const char16_t* product_name) {
  const std::u16string text = Text(item);
  DebugLogW(u"UNINSTINFO::AddUninstInfo - %d, %s\n", type, text.c_str());
  std::u16string subkey, name, data;
  switch (type) {
    case kFile: {
      subkey = RecordKey(u"Files");
      const size_t slash = text.rfind(u'\\');
      const std::u16string base = slash == std::u16string::npos ? text : text.substr(slash + 1);
      // Another path under the same name takes the first free suffix: x.dll, x.dll1, x.dll2, ...
      name = base;
      for (int suffix = 1;; ++suffix) {
        const std::u16string held = ReadString(subkey, name.c_str());
        if (held.empty() || EqualsNoCase(held, text))
          break;
        name = base + Decimal(suffix);
      }
      data = text;
      break;
    }
    case kRegKey:
      subkey = RecordKey(u"RegKeys");
      name = text;
      data = Decimal(parameter);
      break;
    case kRegValue: {
      subkey = RecordKey(u"RegValues");
      const size_t slash = text.rfind(u'\\');
      name = slash == std::u16string::npos ? text : text.substr(slash + 1);
      data = slash == std::u16string::npos ? text : text.substr(0, slash);
      break;
    }
    case kFolder:
    case kPrinter:
    case kDriver:
      subkey = RecordKey(type == kFolder ? u"Folders" : type == kPrinter ? u"Printers" : u"Drivers");
      name = text;
      data = Decimal(parameter);
      break;
    case kCommand: {
      int number = 0;
      while (RegKeyExistsLocal(RegRoot::kLocalMachine, (base_key_ + u"\\Command" + Decimal(number)).c_str()))
        ++number;
      subkey = base_key_ + u"\\Command" + Decimal(number);
      SetRegValueLongWLocal(RegRoot::kLocalMachine, subkey.c_str(), u"TypeInfo", Decimal(parameter).c_str(),
                            kKeyWrite);
      SetRegValueLongWLocal(RegRoot::kLocalMachine, subkey.c_str(), u"ProductName", Text(product_name),
                            kKeyWrite);
      name = u"Command";
      data = text;
      break;
    }
    default:
      return 0;
  }
  if (!name.empty()) {
    SetRegValueLongWLocal(RegRoot::kLocalMachine, subkey.c_str(), name.c_str(), data.c_str(), kKeyWrite);
    ++item_count;
  }
  return 0;
}

int UNINSTINFO::UninstallItems(int type) {
  DebugLogW(u"UNINSTINFO::UninstallItems - %d\n", type);
  auto each_record = [&](const char16_t* kind, auto&& undo) {
    const std::u16string key = RecordKey(kind);
    for (const auto& name : ValueNames(key)) {
      const std::u16string data = ReadString(key, name.c_str());
      if (undo(name, data))
        RemoveRegValueLocal(RegRoot::kLocalMachine, key.c_str(), name.c_str());
    }
  };
  switch (type) {
    case kFile: {
      bool fonts_unloaded = false;
      each_record(u"Files", [&](const std::u16string&, const std::u16string& path) {
        const std::u16string lower = Lower(path);
        // A loaded font holds its file: it is unloaded before the file goes.
        if (lower.find(u"font") != std::u16string::npos && lower.find(u".ttf") != std::u16string::npos) {
          RemoveFontResourceW(path);
          fonts_unloaded = true;
        }
        // A file in use goes at the restart; its record is done either way.
        const int deleted = DeleteFile(path.c_str());
        Report(1, 0, deleted == 2 ? 1 : 0);
        return true;
      });
      if (fonts_unloaded)
        PostBroadcastMessage(WM_FONTCHANGE, 0, 0);
      return 0;
    }
    case kRegKey:
      each_record(u"RegKeys", [&](const std::u16string& path, const std::u16string& code) {
        const RegRoot root = RootOfCode(std::atoi(Utf16ToUtf8(code).c_str()));
        // A key that could not be removed would fail a later run the same way: its record goes too.
        if (!RemoveRegKeyLocal(root, path.c_str(), kKeyAllAccess, 0) && RegKeyExistsLocal(root, path.c_str()))
          DebugLogW(u"UNINSTINFO::UninstallItems - key [%s] left\n", path.c_str());
        Report(1, 0, 0);
        return true;
      });
      return 0;
    case kRegValue:
      each_record(u"RegValues", [&](const std::u16string& name, const std::u16string& key) {
        if (!RemoveRegValueLocal(RegRoot::kLocalMachine, key.c_str(), name.c_str())) {
          RegKey opened;
          RegValue value;
          if (RegKey(RegRoot::kLocalMachine).Open(key, kKeyRead | kKeyWow64_64Key, &opened) ==
                  ERROR_SUCCESS &&
              opened.QueryValue(name, &value) == ERROR_SUCCESS)
            DebugLogW(u"UNINSTINFO::UninstallItems - value [%s] of [%s] left\n", name.c_str(), key.c_str());
        }
        Report(1, 0, 0);
        return true;
      });
      return 0;
    case kRecords:
      RemoveRegKeyLocal(RegRoot::kLocalMachine, base_key_.c_str(), kKeyAllAccess, 0);
      return 0;
    case kUsbDevices: {
      for (const auto& name : SubkeyNamesOf(RegRoot::kLocalMachine, kUsbEnumKey, kKeyRead, kListOperation)) {
        if (Lower(name).find(kMakerVendorId) == std::u16string::npos)
          continue;
        const std::u16string key = std::u16string(kUsbEnumKey) + u"\\" + name;
        RemoveRegKeyLocal(RegRoot::kLocalMachine, key.c_str(), kKeyQueryValue, 0);
        Report(1, 0, 0);
      }
      RemoveRegKeyLocal(RegRoot::kLocalMachine, kMakerEnumKey, kKeyQueryValue, 0);
      Report(1, 0, 0);
      return 0;
    }
    case kFolder:
      each_record(u"Folders", [&](const std::u16string& folder, const std::u16string& code) {
        if (code == u"0") {
          RemoveFolder(folder);  // only when empty
        } else if (code == u"1") {
          RemoveDirectoryAll(folder.c_str());
        }
        Report(1, 0, 0);
        return true;
      });
      return 0;
    case kCommand: {
      bool all = true;
      for (int number = 0;
           RegKeyExistsLocal(RegRoot::kLocalMachine, (base_key_ + u"\\Command" + Decimal(number)).c_str());
           ++number) {
        all = RunCommand(number) && all;
      }
      return all ? 1 : 0;
    }
    default:
      return 0;
  }
}

bool UNINSTINFO::RunCommand(int number) {
  const std::u16string key = base_key_ + u"\\Command" + Decimal(number);
  const std::u16string command = ReadString(key, u"Command");
  if (command.empty())
    return false;
  const int type_info = std::atoi(Utf16ToUtf8(ReadString(key, u"TypeInfo")).c_str());
  DebugLogW(u"Command, [%s], %d\n", ProgramOf(command).c_str(), type_info);
  ProcessOptions options;
  options.command_line = command;
  Process process;
  // A program that cannot be started would not start on a later run either: it counts as run.
  if (uint32_t error = Process::Start(options, &process)) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
  } else {
    while (process.ExitCode() == kStillActive)
      process.Wait(kPollMs);
  }
  const std::u16string product = ReadString(key, u"ProductName");
  if (type_info == 1 && !product.empty() && IsProductInstalled(product.c_str(), nullptr))
    return false;
  for (const char16_t* value : {u"Command", u"TypeInfo", u"ProductName"})
    RemoveRegValueLocal(RegRoot::kLocalMachine, key.c_str(), value);
  Report(1, 0, 0);
  return true;
}

int64_t UNINSTINFO::Report(int a, int b, int64_t lparam) {
  if (!window)
    return 0;
  DebugLogW(u"UNINSTINFO::Report [%d, %d]\n", a, b);
  const uint64_t wparam = (static_cast<uint64_t>(b & 0xFFFF) << 16) | static_cast<uint64_t>(a & 0xFFFF);
  return SendWindowMessage(window, WM_UNINST_INFO, wparam, lparam);
}

int UNINSTINFO::DeleteFile(const char16_t* path) {
  DebugLogW(u"UNINSTINFO::DeleteFile - [%s]\n", Text(path));
  // A record names a path, not a file: what lies there now in a folder another user owns or could
  // change may be theirs (the INF of their package, or a file they put at that name since), so it
  // stays, and nothing is left for the restart either. The folder judged is the folder the deletion
  // acts in: a second walk by the path would reach whatever folder is at that path by then, one
  // moved there while the first found nothing to judge.
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  uint32_t error = GuardedFolder::OpenParent(Text(path), &folder, &entry);
  if (error == ERROR_SUCCESS) {
    if (const uint32_t refused = FolderRefusedForRemoval(folder); refused != ERROR_SUCCESS) {
      DebugLogW(u"UNINSTINFO::DeleteFile - [%s] in a folder another user could change, refused\n",
                Text(path));
      SetLastError(refused);
      return 0;
    }
    error = folder.DeleteFile(entry.name);
  }
  return AfterDeletion(path, error);
}

int UNINSTINFO::DeleteInJudgedFolder(const char16_t* path) {
  return AfterDeletion(path, DeleteFileAt(Text(path)));
}

int UNINSTINFO::AfterDeletion(const char16_t* path, uint32_t error) {
  int result = 1;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    DebugLogW(u"UNINSTINFO::DeleteFile - ERROR_FILE_NOT_FOUND\n");
  } else if (error != ERROR_SUCCESS) {
    // Only what the guard reaches waits for the restart: a deletion refused now (a link on the
    // way) would otherwise be done then, wherever the link leads.
    const uint32_t put_off = DeleteAtRestart(Text(path));
    if (put_off == ERROR_SUCCESS) {
      DebugLogW(u"WINNT - file is in use, set the flag to delete it when system reboot\n");
      result = 2;
    } else {
      DebugLogW(u"UNINSTINFO::DeleteFile - refused %ld\n", static_cast<long>(error));
      SetLastError(error);
      result = 0;
    }
  }
  DebugLogW(u"UNINSTINFO::DeleteFile - [%d]\n", result);
  return result;
}

int UNINSTINFO::RemoveDirectoryAll(const char16_t* path) {
  // The tree's folders are judged as the walk enters them; a file is handed over only while its
  // path still leads to the entry the walk holds in such a folder.
  return RemoveTree(Text(path), false, u"UNINSTINFO", [this](std::u16string_view file) {
    return DeleteInJudgedFolder(std::u16string(file).c_str());
  });
}

bool UNINSTINFO::IsProductInstalled(const char16_t* display_name, std::u16string* uninstall_string) {
  for (const auto& name : SubkeyNamesOf(RegRoot::kLocalMachine, kUninstallKey, kKeyRead, kListOperation)) {
    const std::u16string key = std::u16string(kUninstallKey) + u"\\" + name;
    if (!EqualsNoCase(ReadString(key, u"DisplayName"), Text(display_name)))
      continue;
    const std::u16string command = ReadString(key, u"UninstallString");
    if (command.empty())
      continue;
    if (uninstall_string)
      *uninstall_string = command;
    return true;
  }
  return false;
}

}  // namespace zr::installer
