/*
 * Turns a renderer's arguments into an output folder and a list of languages, and drives renderers
 * that run in two stages. The outer run parses the arguments and calls `stage` for each language
 * in turn. A run whose first argument is --stage goes through the same parser, then calls `walk`
 * once.
 */
#include "testing/pictures/render_options.h"

#include <cstdio>
#include <string>

namespace zr::testing::pictures {

int ParseRenderOptions(int argc, char** argv, const char* what, RenderOptions* options) {
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  const auto usage = [&](FILE* to) {
    std::fprintf(
        to,
        "usage: %s --out FOLDER [--language en|ar|ja]...\n"
        "  %s\n"
        "  into FOLDER/<program>/<dialog>-<language>.png, each with a .layout file of its controls;\n"
        "  every language when none is named\n",
        program.c_str(), what);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      usage(stdout);
      return 0;
    }
    // Every option but --help takes a value, so a lone last argument ends here, even an unknown
    // one.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n", program.c_str(), arg.c_str());
      usage(stderr);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--out") {
      options->out = value;
    } else if (arg == "--language" && FindPictureLanguage(value) != nullptr) {
      // The pointer refers to the constant language table, so it outlives the parse; a repeated
      // language is listed twice.
      options->languages.push_back(FindPictureLanguage(value));
    } else {
      std::fprintf(stderr, "%s: unknown or wrong argument %s %s\n", program.c_str(), arg.c_str(),
                   value.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (options->out.empty()) {
    std::fprintf(stderr, "%s: --out is required\n", program.c_str());
    usage(stderr);
    return 2;
  }
  if (options->languages.empty()) {
    for (const PictureLanguage& language : kPictureLanguages)
      options->languages.push_back(&language);
  }
  return -1;
}

int StagedRendererMain(int argc, char** argv, const char* what, StageRun stage, WalkRun walk) {
  const bool staged = argc > 1 && std::string(argv[1]) == "--stage";
  RenderOptions options;
  // Shifting by one puts --stage at index 0, which the parser skips: six arguments become five.
  if (const int code = ParseRenderOptions(argc - (staged ? 1 : 0), argv + (staged ? 1 : 0), what, &options);
      code >= 0)
    return code;
  // front() is valid because a parse that returns -1 leaves at least one language.
  if (staged)
    return walk(options.out, *options.languages.front()) ? 0 : 1;
  int result = 0;
  for (const PictureLanguage* language : options.languages) {
    if (stage(options.out, *language) != 0) {
      // The staged run says what it missed; this line says which run it was, even when it could not.
      std::fprintf(stderr, "%s: the %s run ended without all its pictures\n",
                   std::filesystem::path(argv[0]).filename().c_str(), std::string(language->code).c_str());
      // The loop goes on, so one failed language does not cost the others their pictures.
      result = 1;
    }
  }
  return result;
}

}  // namespace zr::testing::pictures
