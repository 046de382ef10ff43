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

}  // namespace zr::testing::pictures
