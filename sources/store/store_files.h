// The three files of the source store and the operations on the list of sources.
//
//   <AppData>\PELLORY\ZR_TWAIN\RegList.ini      the registered sources
//   <AppData>\PELLORY\ZR_TWAIN\<DefFile>        one settings file per source (ZR_TWAIN<n>.ini)
//   <AppData>\Oramek\ZR_TWAIN2\VELLOQ.ini        the settings utility's file (never created here)
//
// Every read and write goes through the platform's profile functions, key by key or section by
// section. Values compare exactly; a missing key and an empty value are both absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SourceRegistration;

namespace zr::sources {

// <AppData> without a trailing backslash; creates <AppData>\PELLORY (owner-only) when missing.
std::optional<std::u16string> GetAppDataFolder();
std::optional<std::u16string> RegListPath();
std::optional<std::u16string> VelloqPath();
// The settings file of a source (its DefFile in the source folder), made owner-only if it exists;
// nullopt when the source is not listed, its DefFile is not a bare file name, or the file cannot
// be made owner-only.
std::optional<std::u16string> SourceFilePath(std::u16string_view source_name);

// The leading decimal number of a text (after blanks and a sign); 0 when it starts with no digit.
int32_t LeadingDecimal(std::u16string_view text);
// A key's value, or nullopt when the key is missing or empty.
std::optional<std::u16string> ReadKey(std::u16string_view file, std::u16string_view section,
                                      std::u16string_view key);
// A bare file name: not empty, no folder separator, drive colon or "..".
bool IsBareFileName(std::u16string_view name);

// Creates the source folder; writes [Setting] Type "8", and DefaultUse "0" and RegNum "0" where
// absent.
bool EnsureRegListSetting();
// The first n >= 1 whose [Scanner<n>] Name is absent.
int32_t NextScannerIndex();
bool IsSourceRegistered(std::u16string_view name);
bool IsNameRegisteredForModel(std::u16string_view name, std::u16string_view model);
std::optional<std::u16string> FindSourceNameByModel(std::u16string_view model);
std::optional<std::u16string> GetModelOfSource(std::u16string_view name);
std::optional<std::u16string> GetDefFileOfSource(std::u16string_view name);
bool SetDefaultUse(std::u16string_view name);
// The default source's number from [Setting] DefaultUse; nullopt unless it is decimal digits.
std::optional<int32_t> GetDefaultUse();

// Writes the new source's settings file, then its [Scanner<n>] entry in one section write.
// Returns the entry's number, or nullopt when the folder cannot be found or a write failed.
std::optional<int32_t> WriteRegListEntry(const SourceRegistration& registration);
// Writes a settings file from nothing (owner-only; a leftover file of that name is dropped).
bool WriteSourceIni(std::u16string_view def_file, const SourceRegistration& registration);

// Holds the store's cross-process lock while it lives (adds from two processes never pick one
// number twice).
class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace zr::sources
