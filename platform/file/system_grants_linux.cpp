#include "platform/file/system_grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"

namespace zr {
namespace {

constexpr size_t kLongestRules = 16 << 20;  // larger than any such file

// The whole of the plain file `name` in the folder `at` (AT_FDCWD: a path), links followed as the
// programs follow them; false when it is missing or cannot be read to its end.
bool ReadRulesFile(int at, const char* name, std::string* text, struct stat* info = nullptr) {
  const int fd = openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat own {};
  const bool plain = fstat(fd, &own) == 0 && S_ISREG(own.st_mode);
  const bool read =
      plain && ReadAllFrom(fd, text, kLongestRules) == ERROR_SUCCESS && text->size() <= kLongestRules;
  close(fd);
  if (info != nullptr)
    *info = own;
  return read;
}

// The names of the entries of the folder `folder` that `take` accepts, in the order of their bytes.
std::vector<std::string> FolderNames(const std::string& folder, bool (*take)(const std::string& name)) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr)
    return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && take(name))
      names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool StartsWithWord(std::string_view line, std::string_view word) {
  return line.substr(0, word.size()) == word && (line.size() == word.size() || IsBlank(line[word.size()]));
}

// A sudoers item without its quotes and the backslashes that escape a character.
std::string Unescaped(std::string_view item) {
  item = Trimmed(item);
  if (item.size() >= 2 && item.front() == '"' && item.back() == '"')
    item = item.substr(1, item.size() - 2);
  std::string plain;
  for (size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '\\' && i + 1 < item.size())
      ++i;
    plain.push_back(item[i]);
  }
  return plain;
}

// The items of a sudoers list, split at its commas (an escaped or quoted comma belongs to the item).
std::vector<std::string> ListItems(std::string_view list) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '\\' && i + 1 < list.size()) {
      item += c;
      item += list[++i];
      continue;
    }
    if (c == '"')
      quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(std::string(Trimmed(item)));
      item.clear();
      continue;
    }
    item += c;
  }
  if (!Trimmed(item).empty())
    items.push_back(std::string(Trimmed(item)));
  return items;
}

// The text of a sudoers line without its comment: a "#" starts one unless it is escaped or begins
// a number ("#1000", "%#27"), as sudo's reader tells them apart.
std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == '#' &&
        !(i + 1 < line.size() &&
          (std::isdigit(static_cast<unsigned char>(line[i + 1])) != 0 || line[i + 1] == '-')))
      return line.substr(0, i);
  }
  return line;
}

// What a sudoers text declares: its aliases and its rules, each by what they list.
struct SudoRule {
  std::vector<std::string> users;
  std::vector<std::string> hosts;
  std::string rest;  // everything after the first "=": who it runs as and what
};

struct SudoersText {
  std::map<std::string, std::vector<std::string>> user_aliases;
  std::map<std::string, std::vector<std::string>> runas_aliases;
  std::map<std::string, std::vector<std::string>> command_aliases;
  std::map<std::string, std::vector<std::string>> host_aliases;
  std::vector<SudoRule> rules;
};

// The short name of this host, as sudo puts it for "%h" in the name of a file it takes in.
std::string ShortHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0)
    return {};
  const std::string full = name;
  return full.substr(0, full.find('.'));
}

// The path an include line names, relative to the folder of the file `from`, "%h" put as sudo puts it.
std::string IncludedPath(std::string_view named, const std::string& from) {
  std::string path = Unescaped(named);
  for (size_t at = path.find("%h"); at != std::string::npos; at = path.find("%h", at)) {
    const std::string host = ShortHostName();
    path.replace(at, 2, host);
    at += host.size();
  }
  if (!path.empty() && path.front() != '/') {
    const size_t slash = from.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : from.substr(0, slash)) + "/" + path;
  }
  return path;
}

// Whether sudo reads the file `info` describes at all: root's, and no other user may write it.
bool SudoTakesFile(const struct stat& info) {
  return info.st_uid == 0 && (info.st_mode & S_IWOTH) == 0 &&
         ((info.st_mode & S_IWGRP) == 0 || info.st_gid == 0);
}

// sudo gives up on files taken in deeper than this.
constexpr int kDeepestInclude = 128;

void ReadSudoersFile(const std::string& path, SudoersText* into, bool* read, int depth);

void ReadSudoersText(const std::string& text, const std::string& path, SudoersText* into, bool* read,
                     int depth) {
  // A backslash before a line's end joins the next line.
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    joined.push_back(text[i]);
  }
  size_t start = 0;
  while (start < joined.size()) {
    const size_t end = std::min(joined.find('\n', start), joined.size());
    std::string_view line = Trimmed(std::string_view(joined).substr(start, end - start));
    start = end + 1;
    for (const std::string_view directive : {"#includedir", "@includedir"}) {
      if (!StartsWithWord(line, directive))
        continue;
      if (depth >= kDeepestInclude)
        return;
      const std::string folder = IncludedPath(Trimmed(line.substr(directive.size())), path);
      // sudo passes over the names that end in "~" or hold a ".", the leftovers of editors and packages.
      for (const std::string& name : FolderNames(folder, [](const std::string& name) {
             return name.back() != '~' && name.find('.') == std::string::npos;
           }))
        ReadSudoersFile(folder + "/" + name, into, read, depth + 1);
      line = {};
    }
    for (const std::string_view directive : {"#include", "@include"}) {
      if (!StartsWithWord(line, directive))
        continue;
      if (depth >= kDeepestInclude)
        return;
      ReadSudoersFile(IncludedPath(Trimmed(line.substr(directive.size())), path), into, read, depth + 1);
      line = {};
    }
    line = Trimmed(WithoutComment(line));
    if (line.empty() || line.substr(0, 8) == "Defaults")
      continue;
    std::map<std::string, std::vector<std::string>>* aliases = nullptr;
    for (const auto& [kind, held] :
         {std::pair{"User_Alias", &into->user_aliases}, std::pair{"Runas_Alias", &into->runas_aliases},
          std::pair{"Cmnd_Alias", &into->command_aliases}, std::pair{"Cmd_Alias", &into->command_aliases},
          std::pair{"Host_Alias", &into->host_aliases}}) {
      if (StartsWithWord(line, kind)) {
        line = Trimmed(line.substr(std::strlen(kind)));
        aliases = held;
        break;
      }
    }
    if (aliases != nullptr) {
      // "NAME = a, b : OTHER = c"
      size_t at = 0;
      while (at < line.size()) {
        const size_t equals = line.find('=', at);
        if (equals == std::string_view::npos)
          break;
        size_t colon = line.find(':', equals);
        while (colon != std::string_view::npos && colon > 0 && line[colon - 1] == '\\')
          colon = line.find(':', colon + 1);
        const std::string name(Trimmed(line.substr(at, equals - at)));
        const std::string_view list =
            line.substr(equals + 1, (colon == std::string_view::npos ? line.size() : colon) - equals - 1);
        std::vector<std::string>& items = (*aliases)[name];
        for (std::string& item : ListItems(list))
          items.push_back(std::move(item));
        at = colon == std::string_view::npos ? line.size() : colon + 1;
      }
      continue;
    }
    if (line.empty())
      continue;
    // "users hosts = (runas) TAGS: commands": the users' list ends where a blank not beside a comma
    // starts the hosts'.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string_view who = Trimmed(line.substr(0, equals));
    size_t users_end = who.size();
    for (size_t i = 0; i < who.size(); ++i) {
      if (who[i] == '\\') {
        ++i;
        continue;
      }
      if (!IsBlank(who[i]))
        continue;
      size_t before = i;
      while (before > 0 && IsBlank(who[before - 1]))
        --before;
      size_t after = i;
      while (after < who.size() && IsBlank(who[after]))
        ++after;
      if ((before > 0 && who[before - 1] == ',') || (after < who.size() && who[after] == ',')) {
        i = after - 1;
        continue;
      }
      users_end = i;
      break;
    }
    into->rules.push_back({ListItems(who.substr(0, users_end)), ListItems(who.substr(users_end)),
                           std::string(line.substr(equals + 1))});
  }
}

void ReadSudoersFile(const std::string& path, SudoersText* into, bool* read, int depth) {
  std::string text;
  struct stat info {};
  if (!ReadRulesFile(AT_FDCWD, path.c_str(), &text, &info) || !SudoTakesFile(info))
    return;
  *read = true;
  ReadSudoersText(text, path, into, read, depth);
}

// An item of a sudoers list without the "!"s before it; *negated when they are odd in number.
std::string_view Unnegated(std::string_view item, bool* negated) {
  *negated = false;
  while (!item.empty() && item.front() == '!') {
    *negated = !*negated;
    item = Trimmed(item.substr(1));
  }
  return item;
}

constexpr int kDeepestAlias = 64;

// How sudo answers whether a list, with the aliases it names (`aliases`), takes in what `wanted`
// picks: the last item that matches decides, and a "!" before it turns the answer. 1: taken in, 0:
// taken back, -1: no item matches.
int LastMatch(const std::vector<std::string>& items,
              const std::map<std::string, std::vector<std::string>>& aliases,
              const std::function<bool(const std::string&)>& wanted, int depth = 0) {
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    bool negated = false;
    const std::string name(Unnegated(*item, &negated));
    int matched = -1;
    if (wanted(Unescaped(name)))
      matched = 1;
    else if (const auto alias = aliases.find(name); alias != aliases.end() && depth < kDeepestAlias)
      matched = LastMatch(alias->second, aliases, wanted, depth + 1);
    if (matched != -1)
      return negated ? 1 - matched : matched;
  }
  return -1;
}

// Whether a list of commands, with its aliases, lets run every command: an ALL that no "!" after it
// takes anything back from (what a "!" takes back cannot be told from here, so it counts against).
int EveryCommand(const std::vector<std::string>& items,
                 const std::map<std::string, std::vector<std::string>>& aliases, int depth = 0) {
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    bool negated = false;
    const std::string name(Unnegated(*item, &negated));
    if (negated)
      return 0;
    if (Unescaped(name) == "ALL")
      return 1;
    if (const auto alias = aliases.find(name); alias != aliases.end() && depth < kDeepestAlias) {
      const int every = EveryCommand(alias->second, aliases, depth + 1);
      if (every != -1)
        return every;
    }
  }
  return -1;
}

// Calls `take` for each group ("%name", "%#27") a list of users, with its aliases, takes in where no
// "!" after it (sudo reads the last match first) could take a member back. *taken_back is set once
// such a "!" was passed.
void GroupsTakenIn(const std::vector<std::string>& items,
                   const std::map<std::string, std::vector<std::string>>& aliases,
                   const std::function<void(const std::string&)>& take, bool* taken_back, int depth = 0) {
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    bool negated = false;
    const std::string name(Unnegated(*item, &negated));
    if (negated) {
      *taken_back = true;
      continue;
    }
    if (const auto alias = aliases.find(name); alias != aliases.end()) {
      if (depth < kDeepestAlias)
        GroupsTakenIn(alias->second, aliases, take, taken_back, depth + 1);
      continue;
    }
    if (!*taken_back)
      take(Unescaped(name));
  }
}

// Whether the part of a rule after its "=" lets its users run every command as root: no "as whom"
// (root then), or one whose last match for root takes it in, and every command.
bool RunsEverythingAsRoot(std::string_view rest, const SudoersText& sudoers) {
  rest = Trimmed(rest);
  bool as_root = true;
  if (!rest.empty() && rest.front() == '(') {
    const size_t close = rest.find(')');
    if (close == std::string_view::npos)
      return false;
    const std::string_view runas = rest.substr(1, close - 1);
    const std::string_view users = runas.substr(0, runas.find(':'));
    as_root = LastMatch(ListItems(users), sudoers.runas_aliases, [](const std::string& item) {
                return item == "ALL" || item == "root" || item == "#0";
              }) == 1;
    rest = rest.substr(close + 1);
  }
  if (!as_root)
    return false;
  // The commands, past the tags ("NOPASSWD:") and options ("TIMEOUT=5m") before them.
  std::vector<std::string> commands;
  for (std::string item : ListItems(rest)) {
    for (;;) {
      const size_t colon = item.find(':');
      const size_t blank = item.find_first_of(" \t");
      const std::string_view word = std::string_view(item).substr(0, std::min(colon, blank));
      const bool tag = colon != std::string::npos && colon == word.size() &&
                       std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      const bool option = word.find('=') != std::string_view::npos && blank != std::string::npos;
      if (!tag && !option)
        break;
      item = std::string(Trimmed(std::string_view(item).substr(tag ? colon + 1 : blank)));
    }
    commands.push_back(item);
  }
  return EveryCommand(commands, sudoers.command_aliases) == 1;
}

// The group's number in "%#27"; false for anything else.
bool GroupNumber(std::string_view text, gid_t* id) {
  if (text.empty() || text.size() > 10)
    return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value >= static_cast<gid_t>(-1))
    return false;
  *id = static_cast<gid_t>(value);
  return true;
}

void AddName(std::vector<std::string>* names, const std::string& name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end())
    names->push_back(name);
}

// A polkit rules script without its comments ("//" to the line's end, "/* */"); its strings kept.
std::string WithoutScriptComments(std::string_view text) {
  std::string kept;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      kept.push_back(c);
      if (c == '\\' && i + 1 < text.size())
        kept.push_back(text[++i]);
      else if (c == quote)
        quote = 0;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = std::min(text.find('\n', i), text.size()) - 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      kept.push_back(' ');
    } else {
      if (c == '"' || c == '\'' || c == '`')
        quote = c;
      kept.push_back(c);
    }
  }
  return kept;
}

// The list the first administrators' rule of a script (comments gone) returns whatever it is asked:
// "polkit.addAdminRule(function(action, subject) { return [...]; })". None when no rule answers so.
std::optional<std::string> AnswerOfEveryAdminRule(std::string_view script) {
  for (size_t at = script.find("addAdminRule"); at != std::string_view::npos;
       at = script.find("addAdminRule", at + 1)) {
    const size_t open = script.find('{', at);
    if (open == std::string_view::npos)
      return std::nullopt;
    size_t close = open + 1;
    for (int depth = 1; close < script.size() && depth > 0; ++close)
      depth += script[close] == '{' ? 1 : script[close] == '}' ? -1 : 0;
    std::string_view body = Trimmed(script.substr(open + 1, close - open - 2));
    if (!body.empty() && body.back() == ';')
      body = Trimmed(body.substr(0, body.size() - 1));
    if (!StartsWithWord(body, "return") && body.substr(0, 7) != "return[")
      continue;
    body = Trimmed(body.substr(6));
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']' &&
        body.find_first_of("[](){}?", 1) == body.size() - 1)
      return std::string(body.substr(1, body.size() - 2));
  }
  return std::nullopt;
}

// The groups polkit takes for administrators: every "unix-group:" of an AdminIdentities line of its
// local authority's settings (the last file that sets it counts), and of a rules file that adds an
// administrators' rule. True when any such file was read.
bool PolkitGroups(std::vector<std::string>* names) {
  bool read = false;
  const auto add_groups = [&](std::string_view text) {
    constexpr std::string_view kGroup = "unix-group:";
    for (size_t at = text.find(kGroup); at != std::string_view::npos; at = text.find(kGroup, at + 1)) {
      size_t end = at + kGroup.size();
      while (end < text.size() && !IsBlank(text[end]) && text[end] != ';' && text[end] != '"' &&
             text[end] != '\'' && text[end] != ',' && text[end] != ']')
        ++end;
      AddName(names, std::string(text.substr(at + kGroup.size(), end - at - kGroup.size())));
    }
  };
  // The local authority: files of the folder in the order of their names, a later one setting the
  // identities anew.
  const std::string settings = "/etc/polkit-1/localauthority.conf.d";
  std::string identities;
  for (const std::string& name : FolderNames(settings, [](const std::string& name) {
         return name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0;
       })) {
    std::string text;
    if (!ReadRulesFile(AT_FDCWD, (settings + "/" + name).c_str(), &text))
      continue;
    read = true;
    bool section = false;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
      start = end + 1;
      if (!line.empty() && line.front() == '[')
        section = line == "[Configuration]";
      else if (section && line.substr(0, 15) == "AdminIdentities" &&
               Trimmed(line.substr(15)).substr(0, 1) == "=")
        identities = std::string(Trimmed(line.substr(15)).substr(1));
    }
  }
  add_groups(identities);
  // The rules: the administrator's folder, and the vendor's for a name the administrator's lacks,
  // run in the order of their names. polkit asks the administrators' rules in turn and takes the
  // first answer: a rule that answers whatever the action (its body a lone "return [...]") settles
  // it; one that answers for some actions only makes nobody an administrator of everything.
  std::map<std::string, std::string> rules;
  for (const std::string& folder :
       {std::string("/usr/share/polkit-1/rules.d"), std::string("/etc/polkit-1/rules.d")}) {
    for (const std::string& name : FolderNames(folder, [](const std::string& name) {
           return name.size() > 6 && name.compare(name.size() - 6, 6, ".rules") == 0;
         }))
      rules[name] = folder + "/" + name;
  }
  for (const auto& [name, path] : rules) {
    std::string text;
    if (!ReadRulesFile(AT_FDCWD, path.c_str(), &text))
      continue;
    read = true;
    const std::optional<std::string> answer = AnswerOfEveryAdminRule(WithoutScriptComments(text));
    if (answer) {
      add_groups(*answer);
      break;
    }
  }
  return read;
}

}  // namespace

void SudoersGroups(const std::string& text, const std::string& path, AdministratorGroups* groups, int depth) {
  SudoersText sudoers;
  bool read = false;
  ReadSudoersText(text, path, &sudoers, &read, depth);
  // A rule counts on this host: one for all hosts, or one that names this host by its name.
  char full[256] = {};
  const std::string host = gethostname(full, sizeof(full) - 1) == 0 ? full : "";
  const std::string short_host = ShortHostName();
  for (const SudoRule& rule : sudoers.rules) {
    const bool here = LastMatch(rule.hosts, sudoers.host_aliases, [&](const std::string& item) {
                        return item == "ALL" || (!host.empty() && (item == host || item == short_host));
                      }) == 1;
    if (!here || !RunsEverythingAsRoot(rule.rest, sudoers))
      continue;
    // Every group the rule's users name, directly or through their aliases, that no "!" takes a
    // member of back from.
    bool taken_back = false;
    GroupsTakenIn(rule.users, sudoers.user_aliases, [&](const std::string& item) {
      if (item.size() < 2 || item.front() != '%' || item[1] == ':')
        return;
      gid_t id = 0;
      if (item[1] == '#' && GroupNumber(std::string_view(item).substr(2), &id)) {
        if (std::find(groups->ids.begin(), groups->ids.end(), id) == groups->ids.end())
          groups->ids.push_back(id);
      } else {
        AddName(&groups->names, item.substr(1));
      }
    }, &taken_back);
  }
}

AdministratorGroups AdministratorGroupsOfSystem() {
  AdministratorGroups groups;
  std::string text;
  struct stat info {};
  if (ReadRulesFile(AT_FDCWD, "/etc/sudoers", &text, &info) && SudoTakesFile(info)) {
    groups.read = true;
    SudoersGroups(text, "/etc/sudoers", &groups);
  }
  groups.read = PolkitGroups(&groups.names) || groups.read;
  if (!groups.read)
    groups.names = {"sudo", "wheel", "admin"};
  return groups;
}

std::vector<uid_t> UsersOfProcessesHolding(gid_t group) {
  std::vector<uid_t> users;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return users;
  DIR* listing = fdopendir(proc);
  if (listing == nullptr) {
    close(proc);
    return users;
  }
  // The ids of a "Uid:", "Gid:" or "Groups:" line of a process's status.
  const auto ids = [](std::string_view status, std::string_view field) {
    std::vector<uint64_t> values;
    const size_t at = status.find("\n" + std::string(field));
    if (at == std::string_view::npos)
      return values;
    const size_t end = std::min(status.find('\n', at + 1), status.size());
    uint64_t value = 0;
    bool in_number = false;
    for (size_t i = at + 1 + field.size(); i <= end; ++i) {
      const char c = i < end ? status[i] : ' ';
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        in_number = true;
      } else if (in_number) {
        values.push_back(value);
        value = 0;
        in_number = false;
      }
    }
    return values;
  };
  while (const dirent* entry = readdir(listing)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0)
      continue;
    const std::string name = std::string(entry->d_name) + "/status";
    // A process that ended since the listing has no status left: it holds nothing any more.
    const int fd = openat(dirfd(listing), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      continue;
    std::string status = "\n";
    char chunk[4096];
    constexpr size_t kLongestStatus = 1 << 20;
    for (ssize_t got; status.size() < kLongestStatus &&
                      ((got = read(fd, chunk, sizeof(chunk))) > 0 || (got < 0 && errno == EINTR));) {
      if (got > 0)
        status.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // Every group id of the process counts (it may take its real or saved one back at will); its
    // users are those it acts as, effective and on files: a set-user-ID program of root's keeps the
    // caller as its real user and acts with root's rights alone.
    std::vector<uint64_t> held = ids(status, "Groups:");
    for (const uint64_t id : ids(status, "Gid:"))
      held.push_back(id);
    const std::vector<uint64_t> acting = ids(status, "Uid:");
    if (std::find(held.begin(), held.end(), group) == held.end() || acting.size() != 4)
      continue;
    for (const uint64_t id : {acting[1], acting[3]}) {
      const uid_t uid = static_cast<uid_t>(id);
      if (std::find(users.begin(), users.end(), uid) == users.end())
        users.push_back(uid);
    }
  }
  closedir(listing);
  return users;
}

}  // namespace zr
