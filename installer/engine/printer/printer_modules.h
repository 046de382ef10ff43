// The printer add-on modules the printer installer loads: the plug-in module "RuDiroVozu" and the
// profile module "VuRedeDere" (each also built for 64-bit Windows as "...64.dll"). They come with
// the driver, not with this program; these are the entries the installer calls and how.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

namespace zr::installer::engine {

inline constexpr char16_t kPlugInModule[] = u"RuDiroVozu.dll";
inline constexpr char16_t kPlugInModule64[] = u"RuDiroVozu64.dll";
inline constexpr char16_t kProfileModule[] = u"VuRedeDere.dll";
inline constexpr char16_t kProfileModule64[] = u"VuRedeDere64.dll";

// RuDiroVozuW (window or 0, the calling program's module, command line, show flag): 1 when the
// plug-in command ("ENABLE -p ...", "DISABLE -p ... -class ...") was carried out.
using RuDiroVozuWFn = int32_t (*)(WindowHandle window, void* instance, const char16_t* command, int32_t show);

// The profile module. Texts are ANSI; a profile package is named by its full path.
// InitQvpApi / CloseQvpApi (reserved, printer name) open and close the module's work on a printer.
using InitQvpApiFn = int32_t (*)(void* reserved, const char* printer);
using CloseQvpApiFn = int32_t (*)(void* reserved, const char* printer);
// The packages of a folder; looked up with the others, never called by the installer.
using GetQvpFileListFromDirectoryFn = int32_t (*)(const char* folder, char* list, int32_t slots);
// The device model a package was saved for, into a buffer of kQvpModelBytes.
using GetQvpFileDeviceModelFn = int32_t (*)(const char* profile, char* model);
// With no list: the number of profiles in the package. With a list of `slots` entries of
// kQvpProfileSlotChars wide characters each: fills them with the profiles' names.
using GetProfileListFromQvpFn = int32_t (*)(const char* profile, char16_t* list, int32_t reserved1,
                                            int32_t reserved2, int32_t slots);
// Imports one profile of the package by name; the two numbers are the module's own options.
using ImportProfileFromQvpFn = int32_t (*)(const char* profile, const char16_t* name, int32_t option1,
                                           int32_t option2);
// Makes the package's settings the printer's defaults; `selection` names what is taken.
using ImportProfileAsDefaultFn = int32_t (*)(const char* profile, const char* selection, int32_t parts);

inline constexpr size_t kQvpModelBytes = 260;
inline constexpr size_t kQvpProfileSlotChars = 16;  // 32 bytes

}  // namespace zr::installer::engine
