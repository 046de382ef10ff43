// The readers of sudo's answers to root about a user, over any bytes: the user's listing, root's
// listing and what `sudo -V` shows root, apart by NUL bytes (sudo writes none). The seeds are what
// sudo writes for a table of sudoers files. Whatever stands before it, a setting that refuses the
// user, listed last among the user's Defaults, counts: root's or another's password, another
// user to run as, no password tries. A matching setting the user's Defaults turn on where root's
// turn it off, or where `sudo -V` does not show it on, counts as unlike (or root's settings as
// unread).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/trust/sudo_answer_readers.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& listing) {
  std::fprintf(stderr, "%s\nin the listing:\n%s\n", what.c_str(), listing.c_str());
  std::abort();
}

// The part of `text` from `at` to the next NUL byte (or its end); `at` moves past it.
std::string Part(std::string_view text, size_t* at) {
  const size_t start = std::min(*at, text.size());
  const size_t end = std::min(text.find('\0', start), text.size());
  *at = end + 1;
  return std::string(text.substr(start, end - start));
}

// `listing` with a part of Defaults for `user` after it whose one line holds `setting`, as sudo
// writes it.
std::string WithDefaults(const std::string& listing, const char* user, const std::string& setting) {
  return listing + "\nMatching Defaults entries for " + user + " on vm:\n    " + setting + "\n";
}

// `text` without the lines that are exactly `line`.
std::string Without(std::string_view text, std::string_view line) {
  std::string kept;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.substr(at, end - at) != line)
      kept.append(text.substr(at, end - at)).append(end < text.size() ? "\n" : "");
    at = end + 1;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  const std::string listing = Part(input, &at);
  const std::string roots = Part(input, &at);
  const std::string shown = Part(input, &at);
  zr::ReadSudoAnswers(listing, roots, shown);

  // A refusing setting listed last.
  const struct {
    const char* setting;
    bool (*refuses)(const zr::SudoAnswersReading&);
  } kRefusing[] = {
      {"targetpw", [](const zr::SudoAnswersReading& r) { return !r.others_password.empty(); }},
      {"rootpw", [](const zr::SudoAnswersReading& r) { return !r.others_password.empty(); }},
      {"env_reset, runaspw", [](const zr::SudoAnswersReading& r) { return !r.others_password.empty(); }},
      {"runas_default=zr-run", [](const zr::SudoAnswersReading& r) { return !r.runas.empty(); }},
      {"passwd_tries=0", [](const zr::SudoAnswersReading& r) { return r.no_password_tries; }},
  };
  for (const auto& refusing : kRefusing) {
    const std::string more = WithDefaults(listing, "zr-admin", refusing.setting);
    if (!refusing.refuses(zr::ReadSudoAnswers(more, roots, shown)))
      Fail(std::string("the user's last setting ") + refusing.setting + " did not count", more);
  }

  // Groups matched by number for the user, by name for root: in root's own Defaults (after a line
  // that ends any heading sudo wrapped), or because `sudo -V` does not show the setting on.
  const std::string user_on = WithDefaults(listing, "zr-admin", "match_group_by_gid");
  const std::string root_off = WithDefaults(roots + "\n:", "root", "!match_group_by_gid");
  const std::optional<std::string> listed = zr::ReadSudoAnswers(user_on, root_off, shown).matching_unlike;
  if (!listed || listed->empty())
    Fail("root's Defaults match groups by name, the user's by number: taken alike", user_on);
  const std::optional<std::string> unshown =
      zr::ReadSudoAnswers(user_on, "",
                          Without(shown, "Resolve groups in sudoers and match on the group ID, not the name"))
          .matching_unlike;
  if (unshown && unshown->empty())
    Fail("sudo -V shows root no matching by number, the user's Defaults do: taken alike", user_on);
  return 0;
}
