/*
 * Works out which program env would start, and with which words, from the one optional argument
 * given to it. ReadEnvArguments follows only the split-string option, whose text SplitAsEnv cuts
 * into words by env's quoting rules; the words take the option's place and are read again from the
 * start. Whatever else would change the start is refused with a reason in `refused`, so a result
 * names either a program or a reason.
 */
#include "platform/process/env_arguments.h"

#include <array>
#include <cstring>

namespace zr {
namespace {

bool IsSplitBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The character an escape stands for, outside single quotes; 0 for none.
char Escaped(char c) {
  switch (c) {
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '#': case '$': case '"': case '\'': case '\\': return c;
    default: return 0;
  }
}

// env's long options, in its own table's order.
constexpr std::array<const char*, 12> kLongOptions = {
    "ignore-environment", "null",          "unset",                "chdir",
    "split-string",       "block-signal",  "default-signal",       "ignore-signal",
    "list-signal-handling", "debug",       "help",                 "version"};

}  // namespace

// Returns an empty string on success, else the reason env would fail or the text cannot be
// followed. On failure `words` may already hold the words cut so far.
std::string SplitAsEnv(std::string_view text, std::vector<std::string>* words) {
  enum { kOutside, kSingle, kDouble } quote = kOutside;
  std::string word;
  bool in_word = false;
  const auto end_word = [&] {
    // Only a begun word is stored, so a run of blanks yields no empty words.
    if (in_word)
      words->push_back(word);
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == kSingle) {
      if (c == '\'') {
        quote = kOutside;
      } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\'' || text[i + 1] == '\\')) {
        word.push_back(text[++i]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    // Reached outside single quotes only. An escaped \$ does not get here, because the escape
    // branch below consumes both characters.
    if (c == '$')
      return "env would expand its environment (" + std::string(text.substr(i)) + ")";
    if (c == '\\') {
      if (i + 1 == text.size())
        return "env fails on a backslash at the end of its string";
      const char next = text[++i];
      if (next == 'c') {
        if (quote == kDouble)
          return "env fails on \\c inside double quotes";
        // \c drops the rest of the text but keeps the word before it: a\c b gives just a.
        break;
      }
      if (next == '_') {
        if (quote == kDouble) {
          word.push_back(' ');
        } else {
          // Outside quotes \_ separates words like a blank; inside double quotes it is a space
          // within the word.
          end_word();
        }
        continue;
      }
      const char stands_for = Escaped(next);
      if (stands_for == 0)
        return std::string("env fails on the escape \\") + next;
      word.push_back(stands_for);
      in_word = true;
      continue;
    }
    if (quote == kDouble) {
      if (c == '"')
        quote = kOutside;
      else
        word.push_back(c);
      continue;
    }
    if (IsSplitBlank(c)) {
      end_word();
    } else if (c == '\'' || c == '"') {
      quote = c == '\'' ? kSingle : kDouble;
      // Set at the opening quote, so that "" still yields an empty word.
      in_word = true;
    } else if (c == '#' && !in_word) {
      // A # starts a comment only where a word could begin: a #b gives a, while a#b stays one
      // word.
      break;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (quote != kOutside)
    return "env fails on a quote left open";
  end_word();
  return {};
}

// For the argument "-S python3 -u", the text after -S splits into python3 and -u; the second pass
// stops at python3, which becomes the program, with -u in `words`.
EnvStart ReadEnvArguments(const std::optional<std::string>& argument) {
  EnvStart start;
  // env's arguments up to the script's path, which ends them.
  std::vector<std::string> arguments;
  if (argument)
    arguments.push_back(*argument);
  size_t at = 0;
  // Replaces the argument at `at` and the `taken` after it by the words of -S's `text`, which env
  // then reads from their start.
  const auto split = [&](const std::string& text, size_t taken) {
    std::vector<std::string> words;
    if (std::string why = SplitAsEnv(text, &words); !why.empty())
      return why;
    // Arguments behind the replaced ones are kept after the new words. `taken` is 1 when the text
    // was an argument of its own, 0 when it was joined to the option.
    words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(at + 1 + taken), arguments.end());
    arguments = std::move(words);
    at = 0;
    return std::string();
  };
  // Each option string env reads; a -S within a -S's words is read too, each shorter than before.
  while (at < arguments.size()) {
    const std::string option = arguments[at];
    if (option == "--") {
      ++at;
      break;
    }
    // A lone "-" and an empty argument also stop the loop; the checks after it refuse them.
    if (option.size() < 2 || option[0] != '-')
      break;
    std::string why;
    if (option[1] == '-') {
      const size_t equals = option.find('=');
      // The name lies between the two dashes and any equals sign: in --split-string=a the sign is
      // at 14, which leaves 12 characters.
      const std::string name = option.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const char* matched = nullptr;
      int matches = 0;
      for (const char* known : kLongOptions) {
        if (name == known) {
          matched = known;
          matches = 1;
          break;
        }
        // A shortened name counts if it fits exactly one option: --sp means split-string, but
        // --ignore fits two and is refused.
        if (std::strncmp(known, name.c_str(), name.size()) == 0) {
          matched = known;
          ++matches;
        }
      }
      if (matches != 1) {
        why = "env fails on the option " + option;
      } else if (std::strcmp(matched, "split-string") != 0) {
        why = std::string("env's option --") + matched + " is not followed here";
      } else if (equals != std::string::npos) {
        why = split(option.substr(equals + 1), 0);
      } else if (at + 1 < arguments.size()) {
        why = split(arguments[at + 1], 1);
      } else {
        why = "env would split the script's own path";
      }
    } else {
      // Only the first letter is looked at, so -vS is refused for its v before the S matters.
      const char letter = option[1];
      if (letter == 'S') {
        if (option.size() > 2)
          why = split(option.substr(2), 0);
        else if (at + 1 < arguments.size())
          why = split(arguments[at + 1], 1);
        else
          why = "env would split the script's own path";
      } else if (std::strchr("iuCv0", letter) != nullptr) {
        why = std::string("env's option -") + letter + " is not followed here";
      } else {
        why = "env fails on the option " + option;
      }
    }
    if (!why.empty()) {
      start.refused = why;
      return start;
    }
  }
  if (at < arguments.size() && arguments[at] == "-") {
    start.refused = "env's option - is not followed here";
  } else if (at < arguments.size() && arguments[at].find('=') != std::string::npos) {
    start.refused = "env is given a variable: " + arguments[at];
  } else if (at >= arguments.size() || arguments[at].empty()) {
    start.refused = "env names no program";
  } else {
    start.program = arguments[at];
    start.words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at + 1), arguments.end());
  }
  return start;
}

}  // namespace zr
