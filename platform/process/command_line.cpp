/*
 * Turns words into one Windows command line and recovers this process's own. Words are quoted only
 * where needed, by rules that SplitCommandLine reverses. GetCommandLineW reads the arguments from
 * /proc and prefers the text handed over in the environment when it splits into those same words.
 */
#include "platform/process/command_line.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/base/environment.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace zr {

std::u16string QuoteCommandWord(std::u16string_view word) {
  if (!word.empty() && word.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(word);
  return QuotedCommandWord(word);
}

std::u16string QuotedCommandWord(std::u16string_view word) {
  std::u16string out = u"\"";
  // Backslashes are counted and held back until the next character shows whether they must be
  // doubled.
  size_t backslashes = 0;
  for (char16_t c : word) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');  // before the closing quote
  out += u'"';
  return out;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& words) {
  std::u16string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) line += u' ';
    line += QuoteCommandWord(words[i]);
  }
  return line;
}

std::u16string ExactCommandLine(const ProcessOptions& options, const std::vector<std::u16string>& words) {
  // `words` is used only when the options hold no command line, and must then have at least one
  // element.
  std::u16string line = options.command_line.empty() ? JoinCommandLine({words.front()}) : options.command_line;
  for (const std::u16string& argument : options.arguments) line += u' ' + QuoteCommandWord(argument);
  return line;
}

std::u16string GetCommandLineW() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> words;
  size_t start = 0;
  // Each argument ends in a NUL, so two NULs in a row give an empty word, while the last NUL adds
  // none.
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    words.push_back(Utf8ToUtf16(std::string_view(bytes).substr(start, end - start)));
    start = end + 1;
  }
  // Started by Process::Start: its text, unless it was inherited by a program started otherwise
  // (then it no longer splits into this process's words).
  if (const std::optional<std::string> exact = EnvironmentValue(kCommandLineVariable)) {
    const std::u16string line = Utf8ToUtf16(*exact);
    std::vector<std::u16string> split = SplitCommandLine(line);
    if (split == words) return line;
  }
  return JoinCommandLine(words);
}

}  // namespace zr
