// Named points on the file roads at which a test can hold a run, to change the disk at an exact step.
//
// A road that writes into a folder it holds must keep writing there even when the folder is swapped
// for a link half-way. To show that without racing, the guard calls GuardStep() after each folder it
// enters and each thing it places or deletes; a test build lets a test stop the run right there, do the swap
// itself, and let it go on. The product does nothing at a step but wait: it never changes the disk for the
// test.
//
// A step names the host path of the entry it concerns (for the test's eyes only). A child program is
// held through ZR_GUARD_HOLD="<step>|<tail>|<folder>": at the first step of that kind whose path ends
// in the parts <tail> (any case), it writes the step to the FIFO <folder>/reached, then
// waits until the FIFO <folder>/answer is closed by the test. A test in the same process sets a hook.
// Built without tests, GuardStep() is empty and neither is looked at.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The steps the guard announces.
inline constexpr std::string_view kStepPlaced = "placed";    // a file was made or renamed into place
inline constexpr std::string_view kStepDeleted = "deleted";  // a file or an empty folder was removed
inline constexpr std::string_view kStepEntered = "entered";  // a subfolder was opened (made if missing)
// A subfolder was looked for and found missing, and is about to be made: nothing made yet.
inline constexpr std::string_view kStepMaking = "making";
inline constexpr std::string_view kStepLookedUp = "looked up";  // a path read through links, not yet opened
// A file's new contents are whole beside its name, not yet placed.
inline constexpr std::string_view kStepWritten = "written";
// Some of a whole file's new bytes are out beside its name, the rest not yet.
inline constexpr std::string_view kStepWriting = "writing";
inline constexpr std::string_view kStepListed = "listed";  // a folder's entries were read
// A program was opened and judged, not yet started.
inline constexpr std::string_view kStepOpenedToRun = "opened to run";
// A folder's path was named to be walked hop by hop, nothing below the root folder opened yet.
inline constexpr std::string_view kStepWalking = "walking";
// A folder was opened, judged and is held, not yet used.
inline constexpr std::string_view kStepHeld = "held";
// A folder on a walk's way was opened and judged, the part below it not yet opened.
inline constexpr std::string_view kStepHop = "hop";
// A file was opened in a held folder by a library that opens the files beside it later, none yet.
inline constexpr std::string_view kStepOpened = "opened";
// A held folder was judged for a removal in it (FolderRefusedForRemoval allowed it), nothing in it
// read or deleted since: what a road does there next must be done in the very folder judged.
inline constexpr std::string_view kStepJudged = "judged";

// Announces a step; returns at once in a build without tests.
ZR_VISIBLE void GuardStep(std::string_view step, std::string_view path);

// A hook for a test that runs the road in its own process; an empty one restores the environment's
// hold. The hook runs on the road's thread, at the step. Only a build with tests has it.
using GuardStepHook = std::function<void(std::string_view step, std::string_view path)>;
ZR_VISIBLE void SetGuardStepHook(GuardStepHook hook);

}  // namespace zr
