/*
 * Records a machine's files and registry as two maps from name to text, so that two states can be
 * compared as strings. TakeMachineSnapshot walks the folder tree and then the registry roots
 * through AddKey; CompareSnapshots turns two snapshots into lines, which DescribeDifferences
 * joins. Files are reduced to size and SHA-256 digest, while registry values are kept whole in
 * hex. The root argument reaches only the file walk: the registry keys are opened without it, so
 * it should be the machine root in force.
 */
#include "testing/machine_root/machine_snapshot.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string FileDigest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The word is stored like a digest, so a file that is unreadable in both snapshots shows no
  // difference.
  if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return "unreadable";
  std::vector<char> buffer(1 << 16);
  uint64_t size = 0;
  // The last, short read fails but still delivers bytes, which the gcount test lets through. A
  // file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    size += static_cast<uint64_t>(in.gcount());
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return std::to_string(size) + " " + Hex(digest, length);
}

// Matches without regard to case and only at whole path parts: "Windows/Temp" covers
// "windows/temp/a.txt" but not "Windows/Temp2". Both separators are accepted because files and
// keys share this test. A prefix must not end in a separator, or nothing below it would match.
bool Skipped(const std::string& name, const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    const std::string upper_name = Utf16ToUtf8(ToUpper(Utf8ToUtf16(name)));
    const std::string upper_prefix = Utf16ToUtf8(ToUpper(Utf8ToUtf16(prefix)));
    if (upper_name == upper_prefix ||
        (upper_name.size() > upper_prefix.size() && upper_name.compare(0, upper_prefix.size(), upper_prefix) == 0 &&
         (upper_name[upper_prefix.size()] == '/' || upper_name[upper_prefix.size()] == '\\'))) {
      return true;
    }
  }
  return false;
}

void AddKey(const RegKey& key, const std::string& name, const SnapshotOptions& options, MachineSnapshot* out) {
  // Returning before the enumeration leaves out the key with its values and everything below it.
  // Value names themselves are not tested.
  if (Skipped(name, options.skip_keys)) return;
  out->registry[name] = "key";
  std::u16string value_name;
  RegValue value;
  for (uint32_t i = 0; key.EnumValue(i, &value_name, &value) == 0; ++i) {
    // Two backslashes set a value apart from a subkey of the same name: under HKCU\A, value B is
    // stored as HKCU\A\\B and subkey B as HKCU\A\B.
    out->registry[name + "\\\\" + Utf16ToUtf8(value_name)] =
        std::to_string(value.type) + " " + Hex(value.data.data(), value.data.size());
  }
  std::u16string subkey_name;
  for (uint32_t i = 0; key.EnumKey(i, &subkey_name) == 0; ++i) {
    RegKey subkey;
    // A subkey that cannot be opened is left out without a trace in the snapshot.
    if (key.Open(subkey_name, kKeyRead, &subkey) == 0) {
      AddKey(subkey, name + "\\" + Utf16ToUtf8(subkey_name), options, out);
    }
  }
}

}  // namespace

MachineSnapshot TakeMachineSnapshot(const fs::path& root, const SnapshotOptions& options) {
  MachineSnapshot snapshot;
  std::error_code ec;
  // Advancing the iterator sets ec anew, so an error from a check in the body does not end the
  // walk, but a failure to advance does, and the entries found so far remain.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Names are relative to the root and use forward slashes, so snapshots of different roots can
    // be compared.
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (Skipped(name, options.skip_files)) {
      // A skipped folder is not entered; without this its contents would still be visited and
      // tested one by one.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Links are tested first because is_directory follows them and would record a link to a folder
    // as "dir".
    if (it->is_symlink(ec)) {
      snapshot.files[name] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      snapshot.files[name] = "dir";
    } else {
      snapshot.files[name] = FileDigest(it->path());
    }
  }
  // The 32-bit view of SOFTWARE has a name of its own, so its entries do not overwrite those of
  // the 64-bit view. Entries in skip_keys must start with these names, and skipping a key under
  // HKLM does not skip it under HKLM32.
  const struct {
    RegRoot root;
    const char* name;
    const char16_t* subkey;
    uint32_t view;
  } roots[] = {
      {RegRoot::kLocalMachine, "HKLM", u"", kKeyWow64_64Key},
      {RegRoot::kLocalMachine, "HKLM32\\SOFTWARE", u"SOFTWARE", kKeyWow64_32Key},
      {RegRoot::kCurrentUser, "HKCU", u"", 0},
      {RegRoot::kUsers, "HKU", u"", 0},
      {RegRoot::kCurrentConfig, "HKCC", u"", 0},
  };
  for (const auto& r : roots) {
    RegKey key;
    if (RegKey(r.root).Open(r.subkey, kKeyRead | r.view, &key) == 0) AddKey(key, r.name, options, &snapshot);
  }
  return snapshot;
}

std::vector<std::string> CompareSnapshots(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::vector<std::string> differences;
  // The first loop finds removed and changed names and the second only added ones, so a changed
  // name is reported once. Within each loop the lines follow the map's sorted order.
  auto compare = [&](const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                     const char* what) {
    for (const auto& [name, value] : a) {
      const auto found = b.find(name);
      if (found == b.end()) {
        differences.push_back(std::string("- ") + what + " " + name);
      } else if (found->second != value) {
        differences.push_back(std::string("~ ") + what + " " + name + ": " + value + " -> " + found->second);
      }
    }
    for (const auto& [name, value] : b) {
      if (a.find(name) == a.end()) differences.push_back(std::string("+ ") + what + " " + name + ": " + value);
    }
  };
  compare(before.files, after.files, "file");
  compare(before.registry, after.registry, "reg");
  return differences;
}

std::string DescribeDifferences(const std::vector<std::string>& differences) {
  std::string text;
  for (const std::string& line : differences) text += line + "\n";
  // An empty list still gives visible text, without the line break that ends each difference.
  return text.empty() ? "(none)" : text;
}

}  // namespace zr::testing
