// The machine root: one folder that plays the Windows computer. C:\ is the root itself,
// C:\Windows is <root>/Windows, and the stand-ins keep their state beneath it.
//
// The root comes from ZR_MACHINE_ROOT unless a program or test sets it. Remote computers (for the
// installer's remote operations) are other roots registered by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The current machine root; empty when none is set.
ZR_VISIBLE std::filesystem::path MachineRoot();
// Sets the root for this process (and ZR_MACHINE_ROOT for the programs it starts).
ZR_VISIBLE void SetMachineRoot(const std::filesystem::path& root);

// Remote computers: `name` is the computer name as a UNC path or API names it ("PC2", "\\PC2").
// Programs started afterwards see the same remote computers (ZR_REMOTE_MACHINES).
ZR_VISIBLE void RegisterRemoteMachine(std::u16string_view name, const std::filesystem::path& root);
ZR_VISIBLE void UnregisterRemoteMachine(std::u16string_view name);
// The root of a remote computer, of this one when the name is empty or names this computer.
ZR_VISIBLE std::optional<std::filesystem::path> MachineRootOf(std::u16string_view computer_name);

// This computer's name (ZR_COMPUTER_NAME, default "ZRHOST") and the interactive user
// (ZR_USER_NAME, default "User").
ZR_VISIBLE std::u16string ComputerName();
ZR_VISIBLE std::u16string UserName();

}  // namespace zr
