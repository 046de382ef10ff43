// The command line the window renderers share:
//   <program> --out FOLDER [--language en|ar|ja]...   (every language when none is named)
#pragma once

#include <filesystem>
#include <vector>

#include "testing/pictures/picture_languages.h"

namespace zr::testing::pictures {

struct RenderOptions {
  std::filesystem::path out;
  std::vector<const PictureLanguage*> languages;
};

// Reads the command line into `options`. Returns -1 to go on, else the exit code: 0 after --help
// (usage on stdout), 2 after bad usage (reason and usage on stderr).
int ParseRenderOptions(int argc, char** argv, const char* what, RenderOptions* options);

// The main of a renderer that stages itself: for each language named, `stage` lays out a machine
// root and starts this program there with --stage before the renderer's arguments (one language);
// so started, `walk` plays the user in this process into `out`. The exit code.
using StageRun = int (*)(const std::filesystem::path& out, const PictureLanguage& language);
using WalkRun = bool (*)(const std::filesystem::path& out, const PictureLanguage& language);
int StagedRendererMain(int argc, char** argv, const char* what, StageRun stage, WalkRun walk);

}  // namespace zr::testing::pictures
