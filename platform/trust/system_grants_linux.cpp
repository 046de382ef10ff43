#include "platform/trust/system_grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/crypto/secure_memory.h"
#include "platform/debug/debug_output.h"
#include "platform/file/whole_file.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/trust/sudo_answer_readers.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

// sudo as the system installs it: a folder only root may change. Where nothing bears the name,
// sudo is not installed, and nobody is an administrator through it.
constexpr char kSudo[] = "/usr/bin/sudo";

// What sudo is asked whether a user may run as root: a shell with no arguments. Whoever may start
// one may do everything as root; a grant of some commands, or of every one but a shell, does not
// let it start. sudo answers only for a command that is there, so the question names one that
// always is.
constexpr char kRootShell[] = "/bin/sh";

// How long sudo is given to answer, in clock time: it answers from its files in a few hundredths of
// a second, and from a directory service within that service's own time-out.
constexpr uint32_t kSudoAnswerMs = 30000;

// The longest answer of sudo's that is read: its listing of one user's Defaults and rules is far
// shorter.
constexpr size_t kLongestAnswer = 1 << 20;

// Set on a thread while it asks sudo: sudo's own file is judged on the way, and a judgement
// that comes back here for an answer not yet given gets none.
thread_local bool asking_sudo = false;

// sudo's answer to `words` (the arguments after its name), run with an environment of its own and no
// input, within kSudoAnswerMs: its exit code and what it wrote, or nullopt with *why.
std::optional<std::pair<uint32_t, std::string>> AskSudo(const std::vector<std::u16string>& words,
                                                        std::string* why) {
  // What sudo writes goes to memory of the run's own, read back once sudo ended.
  const int answer = memfd_create("zr-sudo-answer", MFD_CLOEXEC);
  if (answer < 0) {
    *why = std::string("no room for its answer: ") + std::strerror(errno);
    return std::nullopt;
  }
  ProcessOptions options;
  options.host_program = kSudo;
  options.command_line = u"sudo";
  options.arguments = words;
  options.environment = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"LC_ALL", "C"}};
  options.system_program = true;
  options.output = answer;
  Process sudo;
  std::string refusal;
  const uint32_t started = Process::Start(options, &sudo, &refusal);
  if (started != ERROR_SUCCESS) {
    *why = started == ERROR_FILE_NOT_FOUND ? std::string("sudo is not installed (no ") + kSudo + ")"
           : !refusal.empty()              ? "sudo is not started: " + refusal
                                           : "sudo is not started (error " + std::to_string(started) + ")";
    close(answer);
    return std::nullopt;
  }
  if (sudo.Wait(kSudoAnswerMs) != kWaitObject0) {
    sudo.Terminate(kWaitTimeout);
    sudo.Wait(kInfinite);
    *why = "sudo gave no answer within " + std::to_string(kSudoAnswerMs / 1000) + " s";
    close(answer);
    return std::nullopt;
  }
  std::string text;
  const bool read =
      lseek(answer, 0, SEEK_SET) == 0 && ReadAllFrom(answer, &text, kLongestAnswer) == ERROR_SUCCESS;
  close(answer);
  if (!read) {
    *why = "sudo's answer is longer than " + std::to_string(kLongestAnswer) + " bytes or cannot be read";
    return std::nullopt;
  }
  return std::pair{sudo.ExitCode(), std::move(text)};
}

// What the Defaults sudo lists for a user hold against taking them for an administrator: a setting
// that has sudo ask for another's password than the user's own, and a run-as user other than root
// for the rules that name none. sudo takes the user's own Defaults for whom such a rule runs as when
// the user asks; asked by root about the user, it takes root's, and a rule "ALL = ALL" answers yes
// for root where the user's own sudo refuses `-u root`.
class ListedDefaults {
 public:
  // The settings that have sudo ask for the password of root (or of the user it runs as) rather
  // than the user's own: whoever may then act as root needs root's password, as anybody does.
  static constexpr std::string_view kOthersPassword[] = {"targetpw", "rootpw", "runaspw"};
  static constexpr std::string_view kRunasDefault = "runas_default";
  // The settings by which sudo matches a user, their groups and netgroups, and the host to its
  // rules. Asked by root about a user, sudo matches the user's rules with those root's Defaults
  // set; the user's own sudo, with the user's. Where the two differ, root's answer is not the
  // user's: `Defaults:bob match_group_by_gid` beside two group entries of one name, or
  // `Defaults:bob !use_netgroups` beside a rule for bob's netgroup, and sudo says yes for root
  // where bob's own sudo refuses bob.
  static constexpr std::string_view kMatching[] = {"match_group_by_gid",
                                                   "use_netgroups",
                                                   "netgroup_tuple",
                                                   "case_insensitive_user",
                                                   "case_insensitive_group",
                                                   "group_plugin",
                                                   "always_query_group_plugin",
                                                   "fqdn"};
  // How `sudo -V` shows root each matching setting (in kMatching's order) that is on, in the C
  // locale: the line alone, or before its value.
  static constexpr std::string_view kMatchingShown[] = {
      "Resolve groups in sudoers and match on the group ID, not the name",
      "Enable sudoers netgroup support",
      "Match netgroups based on the entire tuple: user, host and domain",
      "Ignore case when matching user names",
      "Ignore case when matching group names",
      "Plugin for non-Unix group support: ",
      "Query the group plugin for unknown system groups",
      "Require fully-qualified hostnames in the sudoers file"};
  static_assert(std::size(kMatchingShown) == std::size(kMatching));
  // How often sudo lets a user try a password: at 0 never, and no rule that needs one lets the
  // user in, whoever it names.
  static constexpr std::string_view kPasswordTries = "passwd_tries";
  // Whether sudo asks for a password where a rule does not say (NOPASSWD or PASSWD).
  static constexpr std::string_view kAuthenticate = "authenticate";

  // Root's matching settings as `sudo -V` shows them to root, whether or not a rule names root: the
  // global Defaults, the host's and root's own, as they leave each setting (sudo's built-in values
  // included); nullopt where the output holds none of sudo's settings (not root's run, or not
  // sudoers' plugin).
  static std::optional<ListedDefaults> Shown(std::string_view shown) {
    // A number sudo always shows among its settings.
    constexpr std::string_view kTries = "Number of tries to enter a password: ";
    ListedDefaults settings;
    for (std::optional<std::string>& state : settings.matching_)
      state = "!";
    bool any = false;
    for (size_t start = 0; start < shown.size();) {
      const size_t end = std::min(shown.find('\n', start), shown.size());
      const std::string_view line = shown.substr(start, end - start);
      start = end + 1;
      any = any || line.rfind(kTries, 0) == 0;
      for (size_t i = 0; i < std::size(kMatchingShown); ++i) {
        const std::string_view words = kMatchingShown[i];
        if (words.back() == ' ' ? line.rfind(words, 0) == 0 : line == words)
          settings.matching_[i] = words.back() == ' ' ? "=" + std::string(line.substr(words.size())) : "";
      }
    }
    if (!any)
      return std::nullopt;
    settings.shown_ = true;
    return settings;
  }

  // A setting read where sudo wrote it as one (`op` is '=', '+' or '-' before a value, 0 without):
  // among the user's own Defaults a later one undoes an earlier.
  void Take(std::string_view name, bool negated, char op, const std::optional<std::string>& value) {
    for (size_t i = 0; i < std::size(kOthersPassword); ++i) {
      if (name == kOthersPassword[i])
        password_[i] = !negated;
    }
    for (size_t i = 0; i < std::size(kMatching); ++i) {
      if (name != kMatching[i])
        continue;
      std::string state = negated ? "!" : "";
      if (op != 0 && value)
        state += (op == '=' ? std::string() : std::string(1, op)) + "=" + *value;
      matching_[i] = std::move(state);
    }
    if (name == kAuthenticate && op == 0)
      authenticate_ = !negated;
    // sudo takes a number, and leaves a setting it cannot read as it was.
    if (name == kPasswordTries && !negated && op == '=' && value) {
      if (const std::optional<bool> none = NoTries(*value))
        no_tries_ = *none;
    }
    if (name == kRunasDefault) {
      // sudo matches a run-as user by name, or by number after '#'.
      const bool root = !negated && op == '=' && value && (*value == "root" || *value == "#0");
      runas_ = root ? std::string() : value && !value->empty() ? *value : std::string(kNobodyNamed);
    }
  }

  // The words of `text` from `at`, where a word may stand inside a value as well as be a setting
  // (sudo writes a value as it is, and some cannot be told apart from what follows them; the
  // settings for some run-as users or commands alone): a word counts where it would refuse, and
  // takes nothing back.
  void Suspect(std::string_view text, size_t at, bool specific) {
    const auto in_word = [text](size_t i) {
      return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_');
    };
    while (at < text.size()) {
      if (!in_word(at)) {
        ++at;
        continue;
      }
      const size_t start = at;
      while (in_word(at))
        ++at;
      const std::string_view word = text.substr(start, at - start);
      const bool negated = start > 0 && text[start - 1] == '!';
      for (size_t i = 0; i < std::size(kOthersPassword); ++i) {
        if (word == kOthersPassword[i] && !negated)
          password_[i] = true;
      }
      // For some commands or run-as users, the shell's among them, or unread: a password may be
      // asked where a rule says nothing.
      if (word == kAuthenticate && !negated)
        authenticate_anywhere_ = true;
      // Its value as far as the next blank or comma, as it is written.
      const size_t end =
          at < text.size() && text[at] == '=' ? std::min(text.find_first_of(", \t", at), text.size()) : at;
      const std::string_view value = text.substr(at, end - at);
      if (word == kRunasDefault) {
        if (negated || (value != "=root" && value != "=\\#0"))
          runas_ = value.size() > 1 ? std::string(value.substr(1)) : std::string(kNobodyNamed);
      }
      // A value with a blank stands in quotes: sudo reads the number past the blanks before it.
      if (word == kPasswordTries && !negated && value.size() > 1) {
        std::string_view tries = value.substr(1);
        if (tries.front() == '"') {
          const size_t close = text.find('"', at + 2);
          tries = text.substr(at + 2, close == std::string_view::npos ? close : close - (at + 2));
        }
        if (NoTries(tries).value_or(false))
          no_tries_ = true;
      }
      const auto matching = std::find(std::begin(kMatching), std::end(kMatching), word);
      if (matching == std::end(kMatching))
        continue;
      // Among the user's own Defaults, one that cannot be read for certain is the user's alone.
      if (!specific) {
        unread_matching_ = std::string(word);
        continue;
      }
      // For some commands or run-as users: sudo's listing never takes one for a command, the
      // user's own sudo does when it runs that command. Where it stands as a setting (a path's part
      // is none) it is compared with root's as it is written; a word within a value that reads as
      // one counts all the same.
      const size_t setting = negated ? start - 1 : start;
      const char lead = setting == 0 ? ' ' : text[setting - 1];
      if (lead != ' ' && lead != '\t' && lead != ',')
        continue;
      scoped_matching_.emplace_back(static_cast<size_t>(matching - std::begin(kMatching)),
                                    ScopedState(text, at, negated));
    }
  }

  // The first setting that has sudo ask for another's password; empty when none does.
  std::string Password() const {
    for (size_t i = 0; i < std::size(kOthersPassword); ++i) {
      if (password_[i])
        return std::string(kOthersPassword[i]);
    }
    return {};
  }

  // Whom the rules that name no run-as user run as where that is not root, as the listing names
  // them; empty for root.
  const std::string& Runas() const { return runas_; }

  // Whether sudo lets the user try no password (passwd_tries=0).
  bool NoPasswordTries() const { return no_tries_; }

  // Whether a rule that does not say (NOPASSWD or PASSWD) may have sudo ask for the user's
  // password: as sudo itself does unless the user's Defaults say `!authenticate`, and wherever
  // those for some commands or run-as users, or a part that cannot be read for certain, name it.
  bool MayAskPassword() const { return authenticate_ || authenticate_anywhere_; }

  // Whether sudo's listing held a part of Defaults that match the user (for root: only where a rule
  // names root).
  bool Listed() const { return listed_; }
  void SetListed() { listed_ = true; }

  // The first matching setting whose value among these Defaults (the user's, and those for some
  // commands or run-as users) is not the one among `roots` (root's own, listed or shown), or that
  // stands in either where it cannot be told from a value; empty when sudo matches the user alike in
  // root's question and the user's own. Shown settings hold every value, sudo's built-in ones too:
  // a setting the user's listing does not name is sudo's built-in value for the user, which root's
  // shown one cannot be told from, and is not compared.
  std::string MatchingUnlike(const ListedDefaults& roots) const {
    if (!unread_matching_.empty())
      return unread_matching_;
    if (!roots.unread_matching_.empty())
      return roots.unread_matching_;
    for (size_t i = 0; i < std::size(kMatching); ++i) {
      if (roots.shown_ ? matching_[i] && matching_[i] != roots.matching_[i]
                       : matching_[i] != roots.matching_[i])
        return std::string(kMatching[i]);
    }
    for (const auto& [i, state] : scoped_matching_) {
      if (roots.matching_[i] != state)
        return std::string(kMatching[i]);
    }
    return {};
  }

 private:
  static constexpr char kNobodyNamed[] = "nobody it names";

  // Whether a value of passwd_tries leaves no try: nullopt for one sudo does not take (it keeps the
  // setting as it was). sudo reads a number from 0 to UINT_MAX, after any blanks and a sign, with
  // as many leading zeros as it is given: `" 0"`, `-0` and eleven zeros leave no try, `-1` is
  // refused.
  static std::optional<bool> NoTries(std::string_view value) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())) != 0)
      value.remove_prefix(1);
    const bool below_zero = !value.empty() && value.front() == '-';
    if (!value.empty() && (value.front() == '+' || value.front() == '-'))
      value.remove_prefix(1);
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    value.remove_prefix(std::min(value.find_first_not_of('0'), value.size()));
    if (value.empty())
      return true;
    constexpr std::string_view kMost = "4294967295";  // UINT_MAX
    if (below_zero || value.size() > kMost.size() || (value.size() == kMost.size() && value > kMost))
      return std::nullopt;
    return false;
  }

  // A matching setting's state as it stands at `at` (just past its name) in the Defaults for some
  // commands or run-as users, written as Take keeps it: a value in quotes to its closing quote, any
  // other to the comma and blank that end it, its escapes taken off.
  static std::string ScopedState(std::string_view text, size_t at, bool negated) {
    std::string state = negated ? "!" : "";
    if (at < text.size() && (text[at] == '+' || text[at] == '-') && text.substr(at + 1, 1) == "=")
      state += text[at++];
    if (at >= text.size() || text[at] != '=')
      return state;
    state += '=';
    ++at;
    if (at < text.size() && text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && text.substr(at + 1, 1) == "\"")
          ++at;
        state += text[at];
      }
      return state;
    }
    for (; at < text.size() && !(text[at] == ',' && (at + 1 == text.size() || text[at + 1] == ' ')) &&
           text[at] != ' ';
         ++at) {
      if (text[at] == '\\' && at + 1 < text.size() &&
          std::string_view(":,=#\"").find(text[at + 1]) != std::string_view::npos)
        ++at;
      state += text[at];
    }
    return state;
  }

  bool password_[std::size(kOthersPassword)] = {};
  std::string runas_;
  // Each matching setting as the Defaults leave it ("!" when negated, "=value" with a value, ""
  // when set), nullopt where none names it; shown by `sudo -V`, each as it is ("!" when off).
  std::optional<std::string> matching_[std::size(kMatching)];
  // The matching settings of the Defaults for some commands or run-as users, as written: (setting,
  // state).
  std::vector<std::pair<size_t, std::string>> scoped_matching_;
  std::string unread_matching_;  // a matching setting named where it cannot be read for certain
  bool no_tries_ = false;
  bool authenticate_ = true;            // sudo's own default
  bool authenticate_anywhere_ = false;  // named where it may hold for the shell, or cannot be read
  bool listed_ = false;  // the listing held Defaults that match the user
  bool shown_ = false;   // the settings `sudo -V` shows, every one
};

// Reads the user's own Defaults from `text` (one part of the listing, its lines joined) as sudo
// writes them: "name", "!name", "name=value" (or "+=", "-="), ", " between them. A value with a
// blank or a tab stands in double quotes, with a backslash before each quote in it; any other has a
// backslash before each of ":,=#\"" in it, and none before a backslash of its own. A value of
// sudo's may end in a backslash: a quoted one then ends in `\"` as a quote within it does, and where
// one stands before where a setting ends, what follows cannot be told from the value. Where `whole`
// is false the text stops inside the part, and its last setting may go on past it. Returns where
// the settings stop reading for certain (the text's size where they do throughout).
size_t ReadOwnDefaults(std::string_view text, bool whole, ListedDefaults* defaults) {
  const auto blank = [text](size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  // A setting ends at a comma followed by a blank, or at the end of the text: a comma within an
  // unquoted value has a backslash before it and a character of the value, or the comma that ends
  // it, after it.
  const auto ends = [text, blank](size_t at) {
    return at == text.size() || (text[at] == ',' && (at + 1 == text.size() || blank(at + 1)));
  };
  constexpr std::string_view kEscaped = ":,=#\"";
  for (size_t at = 0;;) {
    while (blank(at))
      ++at;
    if (at == text.size())
      return at;
    const size_t start = at;
    const bool negated = text[at] == '!';
    at += negated ? 1 : 0;
    const size_t name_start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_'))
      ++at;
    const std::string_view name = text.substr(name_start, at - name_start);
    if (name.empty())
      return start;
    char op = 0;
    std::optional<std::string> value;
    if (!negated && at < text.size() &&
        (text[at] == '=' || ((text[at] == '+' || text[at] == '-') && text.substr(at + 1, 1) == "="))) {
      op = text[at];
      at += op == '=' ? 1 : 2;
      value.emplace();
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size())
            return start;
          if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
            if (ends(at + 2))
              return start;
            *value += '"';
            ++at;
          } else if (text[at] == '"') {
            ++at;
            break;
          } else {
            *value += text[at];
          }
        }
      } else {
        for (; !ends(at); ++at) {
          if (blank(at))
            return start;
          if (text[at] == '\\' && !ends(at + 1) && kEscaped.find(text[at + 1]) != std::string_view::npos)
            ++at;
          *value += text[at];
        }
      }
    }
    if (!ends(at) || (at == text.size() && !whole))
      return start;
    defaults->Take(name, negated, op, value);
    if (at == text.size())
      return at;
    ++at;
  }
}

// What the user's Defaults in sudo's listing (`sudo -l` in the C locale, written to a file) hold
// against acting as root as them.
ListedDefaults ReadListedDefaults(std::string_view listing) {
  enum class Part { kNone, kDefaults, kSpecific };
  ListedDefaults defaults;
  // Each part's lines, joined: sudo wraps what it writes to a file at 80 columns, at a blank, and
  // goes on on an indented line. A line within a part that is not indented is a value's own line
  // break: from there on the part cannot be read for certain.
  const auto read = [&defaults](Part part, const std::string& text, size_t certain) {
    if (part == Part::kDefaults)
      defaults.Suspect(
          text, ReadOwnDefaults(std::string_view(text).substr(0, certain), certain == text.size(), &defaults),
          false);
    else if (part == Part::kSpecific)
      defaults.Suspect(text, 0, true);
  };
  Part part = Part::kNone;
  std::string text;
  size_t certain = 0;
  bool in_heading = false;
  for (size_t start = 0; start <= listing.size();) {
    const size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    const bool indented = line.front() == ' ' || line.front() == '\t';
    // A heading wrapped after a long user name goes on, indented, to the line that ends it with ':'.
    if (in_heading) {
      in_heading = line.back() != ':';
      continue;
    }
    const auto heads = [line](std::string_view words) {
      return line.rfind(words, 0) == 0 && (line.size() == words.size() || line[words.size()] == ' ');
    };
    if (!indented && (part == Part::kNone || heads("Matching Defaults entries for") ||
                      heads("Runas and Command-specific defaults for") || heads("User"))) {
      read(part, text, certain);
      text.clear();
      part = heads("Matching Defaults entries for")             ? Part::kDefaults
             : heads("Runas and Command-specific defaults for") ? Part::kSpecific
                                                                : Part::kNone;
      if (part == Part::kDefaults)
        defaults.SetListed();
      in_heading = part != Part::kNone && line.back() != ':';
      certain = 0;
      continue;
    }
    if (part == Part::kNone)
      continue;
    if (text.empty() || certain == text.size())
      certain = indented ? text.size() + line.size() + (text.empty() ? 0 : 1) : text.size();
    if (!text.empty())
      text += ' ';
    text += line;
  }
  read(part, text, certain);
  return defaults;
}

// The items of a field of sudo's long listing, after its name: ", " between them.
void AddItems(std::string_view text, std::vector<std::string>* items) {
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(", ", start), text.size());
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
      item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == ',' || item.back() == '\t'))
      item.remove_suffix(1);
    if (!item.empty())
      items->emplace_back(item);
    start = end + 2;
  }
}

// One rule of sudo's long listing: its run-as users, its options and its commands as sudo lists
// them (aliases spelled out), and whether it holds only for a time.
struct ListedRule {
  std::vector<std::string> runas;
  std::vector<std::string> options;
  std::vector<std::string> commands;
  bool bounded = false;
};

// Whether the rule's run-as users may hold root, and surely do: "ALL", "root" or "#0" with nobody
// taken out. A user that is neither a plain name nor one of those (a group, a netgroup, a number,
// one taken out) may.
std::pair<bool, bool> RunsAsRoot(const ListedRule& rule) {
  bool may = false, surely = false, taken_out = false;
  for (const std::string& user : rule.runas) {
    const bool root = user == "ALL" || user == "root" || user == "#0";
    const bool plain = std::all_of(user.begin(), user.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-';
    });
    taken_out = taken_out || user.front() == '!';
    may = may || root || !plain;
    surely = surely || root;
  }
  return {may, surely && !taken_out};
}

// Whether the rule's commands may take the root shell `shell` with no arguments, and surely do: "ALL"
// or the shell itself with nobody taken out. sudo matches a command only where its last part is the
// shell's ("sh"), unless it is a folder, a pattern or a regular expression; anything else it may
// name (a digest before the path, sudoedit) may.
std::pair<bool, bool> TakesShell(const ListedRule& rule, std::string_view shell) {
  const std::string_view base = shell.substr(shell.rfind('/') + 1);
  bool may = false, surely = false, taken_out = false;
  for (const std::string& command : rule.commands) {
    if (command.front() == '!') {
      taken_out = true;
      continue;
    }
    const std::string_view path = std::string_view(command).substr(0, command.find(' '));
    const bool plain_path = !path.empty() && path.front() == '/' && path.back() != '/' &&
                            path.find_first_of("*?[]\\^$") == std::string_view::npos;
    may = may || command == "ALL" || !plain_path || path.substr(path.rfind('/') + 1) == base;
    surely = surely || command == "ALL" || command == shell;
  }
  return {may, surely && !taken_out};
}

// Whether the rule sudo takes for a root shell may ask for the user's password, among the rules of
// sudo's long listing of the user (`sudo -ll -U`, in the C locale). sudo takes the last rule that
// matches, and lists them in that order, each under "Sudoers entry:" (or "LDAP Role:" for a
// directory service's) with its fields: "RunAsUsers:", "Options:" (where the rule says NOPASSWD,
// "!authenticate"; PASSWD, "authenticate"), "Commands:" with a command a line, and more. A rule that
// says neither asks as the Defaults say (`by_default`). Read toward yes: no only where a rule that
// surely matches asks none, and no rule after it that may match asks one.
bool ShellRuleMayAskPassword(std::string_view listing, std::string_view shell, bool by_default) {
  bool asks = true;
  std::optional<ListedRule> rule;
  std::vector<std::string>* field = nullptr;  // the field a wrapped line goes on
  const auto weigh = [&] {
    if (!rule)
      return;
    bool rule_asks = by_default;
    for (const std::string& option : rule->options) {
      if (option == "authenticate" || option == "!authenticate")
        rule_asks = option.front() != '!';
    }
    const auto [may_root, surely_root] = RunsAsRoot(*rule);
    const auto [may_shell, surely_shell] = TakesShell(*rule, shell);
    if (rule_asks && may_root && may_shell)
      asks = true;
    else if (!rule_asks && surely_root && surely_shell && !rule->bounded)
      asks = false;
    rule.reset();
  };
  bool in_rules = false;
  for (size_t start = 0; start < listing.size();) {
    const size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (!in_rules) {
      in_rules = line.rfind("User ", 0) == 0 &&
                 line.find(" may run the following commands") != std::string_view::npos;
      continue;
    }
    if (line.empty())
      continue;
    if (line.rfind("Sudoers entry:", 0) == 0 || line.rfind("LDAP Role:", 0) == 0) {
      weigh();
      rule.emplace();
      field = nullptr;
      continue;
    }
    if (!rule)
      continue;
    if (line.front() == '\t') {
      // A command of "Commands:", one a line.
      if (field == &rule->commands && line.size() > 1)
        rule->commands.emplace_back(line.substr(1));
      continue;
    }
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (indent > 4) {
      // A field's line wrapped at a blank.
      if (field == &rule->commands && !rule->commands.empty())
        rule->commands.back() += " " + std::string(line.substr(indent));
      else if (field != nullptr)
        AddItems(line.substr(indent), field);
      continue;
    }
    if (indent != 4) {
      // No line of a rule: what follows is read as no rule.
      weigh();
      field = nullptr;
      continue;
    }
    const std::string_view text = line.substr(indent);
    const size_t colon = text.find(':');
    const std::string_view key = text.substr(0, colon);
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    field = key == "RunAsUsers" ? &rule->runas
            : key == "Options"  ? &rule->options
            : key == "Commands" ? &rule->commands
                                : nullptr;
    rule->bounded = rule->bounded || key == "NotBefore" || key == "NotAfter";
    if (field != nullptr && field != &rule->commands)
      AddItems(value, field);
  }
  weigh();
  return asks;
}

// What the user's own shadow entry holds against taking them in, as the system's password check
// reads it when sudo asks: read only where the account's password lies in the shadow lists ("x"), and
// none where the entry cannot be read (a directory service's user, whose service answers for them).
struct ShadowAccount {
  std::string closed;   // why no login of the account is let in at all; empty where it is
  bool locked = false;  // its password is locked ("!" or "*" before it): none is ever taken
};

ShadowAccount ReadShadowAccount(const std::string& name) {
  ShadowAccount account;
  // The entry holds the password's hash: its bytes are wiped once read, a buffer outgrown too.
  struct Wiped {
    std::vector<char> bytes = std::vector<char>(16384);
    ~Wiped() { crypto::SecureWipe(bytes.data(), bytes.size()); }
  } buffer;
  spwd entry{};
  spwd* found = nullptr;
  int error = 0;
  while ((error = getspnam_r(name.c_str(), &entry, buffer.bytes.data(), buffer.bytes.size(), &found)) ==
             ERANGE &&
         buffer.bytes.size() < (1u << 20)) {
    crypto::SecureWipe(buffer.bytes.data(), buffer.bytes.size());
    buffer.bytes = std::vector<char>(buffer.bytes.size() * 2);
  }
  if (error != 0 || found == nullptr)
    return account;
  // Days since 1970 as the system's check counts them, by the wall clock: the day a login is tried.
  const long today = static_cast<long>(time(nullptr) / 86400);
  const long expires = found->sp_expire;
  const long changed = found->sp_lstchg;
  const long longest = found->sp_max;
  const long inactive = found->sp_inact;
  if (expires != -1 && today >= expires) {
    account.closed = "the account of " + name + " has expired";
  } else if (changed != 0 && today >= changed && longest != -1 && inactive != -1 &&
             today - changed > longest && today - changed > inactive &&
             today - changed > longest + inactive) {
    // A password to change is changed at the login (a zero change day, or one past its longest
    // life), and sudo lets its user do so; past the days of inactivity after that, nobody may.
    account.closed = "the password of " + name + " expired more than its inactivity days ago";
  }
  const char* const password = found->sp_pwdp == nullptr ? "" : found->sp_pwdp;
  account.locked = password[0] == '!' || password[0] == '*';
  return account;
}

// sudo's answer for `uid`, asked now; a debugger line says why it is no.
bool AskSudoAbout(uid_t uid) {
  const auto refuse = [uid](const std::string& why) {
    DebugOutput("user " + std::to_string(uid) + " is not taken for an administrator: " + why);
    return false;
  };
  // sudo is asked by name, and takes the account that name gives: one with another number
  // under the same name is not asked about.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return refuse("no account bears the number");
  const std::string name = found->pw_name;
  found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_uid != uid)
    return refuse("the name " + name + " gives another account first");
  // sudo's listing says which rules match, never whether the user can pass the password check its
  // rule asks for: the account's shadow entry says that, where its password lies there.
  const ShadowAccount account = found->pw_passwd != nullptr && std::string_view(found->pw_passwd) == "x"
                                    ? ReadShadowAccount(name)
                                    : ShadowAccount();
  if (!account.closed.empty())
    return refuse(account.closed + ", and sudo lets no login of theirs in");
  // The starter hands sudo its arguments as UTF-8: a name that is not would reach sudo as another
  // name, maybe another user's.
  const std::u16string user = Utf8ToUtf16(name);
  if (Utf16ToUtf8(user) != name)
    return refuse("the name " + name + " is not UTF-8 and cannot be handed to sudo as it is");
  struct Asking {
    Asking() { asking_sudo = true; }
    ~Asking() { asking_sudo = false; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
  };
  std::optional<Asking> asking(std::in_place);
  std::string why;
  // Whether it may start a shell as root: sudo weighs its rules, the files they take in and a
  // directory service alike, the last that matches deciding, and leaves out what it cannot read.
  const std::optional<std::pair<uint32_t, std::string>> shell =
      AskSudo({u"-n", u"-l", u"-U", user, u"-u", u"root", Utf8ToUtf16(kRootShell)}, &why);
  // Whose password it would ask for, and how it would match the user, among the settings it lists
  // for the user; and how it matched the user in root's question, among those it lists for root.
  std::optional<std::pair<uint32_t, std::string>> listing;
  std::optional<std::pair<uint32_t, std::string>> roots_listing;
  if (shell && shell->first == 0)
    listing = AskSudo({u"-n", u"-l", u"-U", user}, &why);
  if (listing && listing->first == 0)
    roots_listing = AskSudo({u"-n", u"-l", u"-U", u"root"}, &why);
  // Root's listing of its own names its Defaults only where a rule names root; without them, root's
  // settings are those sudo shows root (the global Defaults, the host's and root's own).
  std::optional<ListedDefaults> roots;
  std::optional<std::pair<uint32_t, std::string>> roots_settings;
  if (roots_listing && roots_listing->first == 0) {
    roots = ReadListedDefaults(roots_listing->second);
    if (!roots->Listed())
      roots_settings = AskSudo({u"-V"}, &why);
  }
  // Which rule it takes for the shell, and whether that asks for a password, where the user's is
  // locked: the long listing names each rule's options.
  std::optional<std::pair<uint32_t, std::string>> rules;
  std::string why_rules;
  if (account.locked && listing && listing->first == 0)
    rules = AskSudo({u"-n", u"-ll", u"-U", user}, &why_rules);
  asking.reset();
  if (!shell)
    return refuse(why);
  if (shell->first != 0)
    return refuse("sudo lets " + name + " start no shell as root (it answers " + std::to_string(shell->first) +
                  ")");
  if (!listing)
    return refuse(why);
  if (listing->first != 0)
    return refuse("sudo lists nothing for " + name + " (it answers " + std::to_string(listing->first) + ")");
  const ListedDefaults defaults = ReadListedDefaults(listing->second);
  if (const std::string setting = defaults.Password(); !setting.empty())
    return refuse("sudo asks for root's password rather than " + name + "'s (" + setting + ")");
  if (!defaults.Runas().empty())
    return refuse("sudo runs the rules for " + name + " that name no user to run as as " + defaults.Runas() +
                  ", not root (runas_default)");
  if (defaults.NoPasswordTries())
    return refuse("sudo lets " + name + " try no password (passwd_tries=0)");
  if (!roots_listing)
    return refuse(why);
  if (roots_listing->first != 0)
    return refuse("sudo lists nothing for root (it answers " + std::to_string(roots_listing->first) + ")");
  if (!roots->Listed()) {
    if (!roots_settings)
      return refuse(why);
    std::optional<ListedDefaults> shown =
        roots_settings->first == 0 ? ListedDefaults::Shown(roots_settings->second) : std::nullopt;
    if (!shown)
      return refuse("sudo shows root none of its settings (it answers " +
                    std::to_string(roots_settings->first) + ")");
    roots = std::move(shown);
  }
  // Asked by root, sudo matches the user as root's Defaults say, and takes none of those for a
  // command; the user's own sudo, as the user's say and those for the command it runs.
  if (const std::string setting = defaults.MatchingUnlike(*roots); !setting.empty())
    return refuse("sudo matches " + name + " by Defaults that root's question does not take alike (" +
                  setting + ")");
  if (account.locked) {
    if (!rules)
      return refuse(why_rules);
    if (rules->first != 0)
      return refuse("sudo lists no rules for " + name + " (it answers " + std::to_string(rules->first) + ")");
    if (ShellRuleMayAskPassword(rules->second, kRootShell, defaults.MayAskPassword()))
      return refuse("the password of " + name +
                    " is locked, and the rule sudo takes for a shell may ask for it");
  }
  return true;
}

// The answers this process was given, by user: the run asks once for the user who elevated it.
// A child the process forks asks anew, as it may see other rules.
struct SudoAnswer {
  pid_t asker;
  uid_t uid;
  bool administrator;
};

}  // namespace

bool SudoLetsActAsRoot(uid_t uid) {
  if (asking_sudo) {
    DebugOutput("user " + std::to_string(uid) +
                " is not taken for an administrator: sudo's own program is judged while sudo is asked");
    return false;
  }
  try {
    static std::mutex* const mutex = new std::mutex;  // never destroyed: a judgement may run at exit
    static std::vector<SudoAnswer>* const answers = new std::vector<SudoAnswer>;
    const std::lock_guard<std::mutex> lock(*mutex);
    const pid_t self = getpid();
    for (const SudoAnswer& answer : *answers) {
      if (answer.asker == self && answer.uid == uid)
        return answer.administrator;
    }
    const bool administrator = AskSudoAbout(uid);
    answers->push_back({self, uid, administrator});
    return administrator;
  } catch (...) {
    return false;  // no memory for the question: nobody is taken for an administrator
  }
}

namespace {

// The ids of the "Uid:", "Gid:" or "Groups:" line (`field`, after the line break before it) of a
// process's status, added to `values`.
void AddIds(std::string_view status, std::string_view field, std::vector<uint64_t>* values) {
  const size_t at = status.find(field);
  if (at == std::string_view::npos)
    return;
  const size_t end = std::min(status.find('\n', at + 1), status.size());
  uint64_t value = 0;
  bool in_number = false;
  for (size_t i = at + field.size(); i <= end; ++i) {
    const char c = i < end ? status[i] : ' ';
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      in_number = true;
    } else if (in_number) {
      values->push_back(value);
      value = 0;
      in_number = false;
    }
  }
}

// What the readings of /proc have cost the process (ProcessHolderReadings), in nanoseconds.
std::atomic<uint64_t> readings{0};
std::atomic<int64_t> readings_spent{0};
std::atomic<int64_t> reading_last{0};

// Which users hold which group through a running process, as /proc shows the processes now: (group,
// user) pairs, sorted, each once. A machine may run tens of thousands of processes: each status is
// read into one buffer kept for all, only as far as the lines looked for, which stand near its top.
std::vector<std::pair<gid_t, uid_t>> ReadProcessHoldersNow() {
  constexpr std::string_view kUid = "\nUid:";
  constexpr std::string_view kGid = "\nGid:";
  constexpr std::string_view kGroups = "\nGroups:";
  std::vector<std::pair<gid_t, uid_t>> holders;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return holders;
  DIR* listing = fdopendir(proc);
  if (listing == nullptr) {
    close(proc);
    return holders;
  }
  std::string status;
  std::vector<uint64_t> held;
  std::vector<uint64_t> acting;
  while (const dirent* entry = readdir(listing)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0)
      continue;
    const std::string name = std::string(entry->d_name) + "/status";
    // A process that ended since the listing has no status left: it holds nothing any more.
    const int fd = openat(dirfd(listing), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      continue;
    status.assign(1, '\n');
    char chunk[8192];
    constexpr size_t kLongestStatus = 1 << 20;
    for (ssize_t got; status.size() < kLongestStatus &&
                      ((got = read(fd, chunk, sizeof(chunk))) > 0 || (got < 0 && errno == EINTR));) {
      if (got <= 0)
        continue;
      status.append(chunk, static_cast<size_t>(got));
      // "Groups:" follows "Uid:" and "Gid:": once its line has ended, the rest holds nothing wanted.
      if (const size_t groups = status.find(kGroups);
          groups != std::string::npos && status.find('\n', groups + 1) != std::string::npos)
        break;
    }
    close(fd);
    // Every group id of the process counts (it may take its real or saved one back at will); its
    // users are those it acts as, effective and on files: a set-user-ID program of root's keeps the
    // caller as its real user and acts with root's rights alone.
    held.clear();
    acting.clear();
    AddIds(status, kGroups, &held);
    AddIds(status, kGid, &held);
    AddIds(status, kUid, &acting);
    if (acting.size() != 4)
      continue;
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (const uint64_t group : held) {
      holders.emplace_back(static_cast<gid_t>(group), static_cast<uid_t>(acting[1]));
      if (acting[3] != acting[1])
        holders.emplace_back(static_cast<gid_t>(group), static_cast<uid_t>(acting[3]));
    }
  }
  closedir(listing);
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  return holders;
}

// ReadProcessHoldersNow, its cost counted for ProcessHolderReadings.
std::vector<std::pair<gid_t, uid_t>> ReadProcessHolders() {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<gid_t, uid_t>> holders = ReadProcessHoldersNow();
  const int64_t took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  readings_spent += took;
  reading_last = took;
  ++readings;
  return holders;
}

// A reading is taken again within a pass once it is older than this many times what it took: a
// holder that starts later in a long pass is seen, and reading takes at most about a sixteenth of
// the pass's time.
constexpr int kReadAgainAfter = 16;

// The reading of the passes open on this thread.
struct PassReading {
  int passes = 0;  // open, nested
  bool read = false;
  std::chrono::steady_clock::time_point at;  // when the reading began
  std::chrono::steady_clock::duration took{};
  std::vector<std::pair<gid_t, uid_t>> holders;
};
thread_local PassReading pass_reading;

}  // namespace

JudgementPass::JudgementPass() {
  ++pass_reading.passes;
}

JudgementPass::~JudgementPass() {
  if (--pass_reading.passes == 0) {
    pass_reading.read = false;
    std::vector<std::pair<gid_t, uid_t>>().swap(pass_reading.holders);
  }
}

ProcessReadings ProcessHolderReadings() {
  ProcessReadings cost;
  cost.count = readings;
  cost.spent = std::chrono::nanoseconds(readings_spent);
  cost.last = std::chrono::nanoseconds(reading_last);
  return cost;
}

std::vector<uid_t> UsersOfProcessesHolding(gid_t group) {
  std::vector<std::pair<gid_t, uid_t>> own;
  const std::vector<std::pair<gid_t, uid_t>>* holders = &own;
  if (pass_reading.passes == 0) {
    own = ReadProcessHolders();
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (!pass_reading.read || now - pass_reading.at > kReadAgainAfter * pass_reading.took) {
      pass_reading.holders = ReadProcessHolders();
      pass_reading.at = now;
      pass_reading.took = std::chrono::steady_clock::now() - now;
      pass_reading.read = true;
    }
    holders = &pass_reading.holders;
  }
  std::vector<uid_t> users;
  const auto first = std::lower_bound(holders->begin(), holders->end(), std::pair<gid_t, uid_t>(group, 0));
  for (auto it = first; it != holders->end() && it->first == group; ++it)
    users.push_back(it->second);
  return users;
}

SudoAnswersReading ReadSudoAnswers(std::string_view listing, std::string_view roots_listing,
                                   std::string_view roots_shown) {
  SudoAnswersReading reading;
  const ListedDefaults defaults = ReadListedDefaults(listing);
  reading.others_password = defaults.Password();
  reading.runas = defaults.Runas();
  reading.no_password_tries = defaults.NoPasswordTries();
  reading.listed = defaults.Listed();
  std::optional<ListedDefaults> roots = ReadListedDefaults(roots_listing);
  if (!roots->Listed())
    roots = ListedDefaults::Shown(roots_shown);
  if (roots)
    reading.matching_unlike = defaults.MatchingUnlike(*roots);
  return reading;
}

}  // namespace zr
