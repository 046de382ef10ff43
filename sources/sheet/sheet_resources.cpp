/*
 * Loads, once, the module that supplies the sheet's page template and strings. SheetResources
 * tries the chosen language folder first and then a profilestore.res folder beside the module that
 * contains this code; SheetString looks its texts up through the same kept handle.
 */
#include "sources/sheet/sheet_resources.h"

#include "platform/loader/module_loader.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "sources/store/resource_language.h"

namespace zr::sources {
namespace {

// A bundle folder "X.res" opens as the library "X.dll" in its place.
uint64_t LoadBundleFolder(const std::filesystem::path& folder) {
  std::filesystem::path dll = folder;
  dll.replace_extension(".dll");
  return LoadResourceLibrary(Utf8ToUtf16(dll.string()));
}

// Its address lies inside this module, which lets SheetResources find the library's folder even
// when the executable lives elsewhere.
void Anchor() {}

}  // namespace

uint64_t SheetResources() {
  static const uint64_t module = [] {
    uint64_t loaded = 0;
    if (const std::filesystem::path& chosen = ChosenResourceBundle(); !chosen.empty())
      loaded = LoadBundleFolder(chosen);
    if (loaded == 0)
      loaded = LoadBundleFolder(ModulePathOfAddress(reinterpret_cast<const void*>(&Anchor)).parent_path() /
                                "profilestore.res");
    return loaded;
  }();
  return module;
}

std::u16string SheetString(uint32_t id) {
  return LoadResourceString(SheetResources(), id).value_or(std::u16string());
}

}  // namespace zr::sources
