// The readers of what sudo answers root about a user, apart from asking it: the trust rule reads
// sudo's answers through them (SudoLetsActAsRoot, system_grants.h), and their fuzz target feeds them
// the texts sudo writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// What sudo's answers hold against taking a user for an administrator, as the trust rule reads them.
struct SudoAnswersReading {
  // The first setting among the user's Defaults that has sudo ask for another's password than the
  // user's own (targetpw, rootpw, runaspw); empty when none does.
  std::string others_password;
  // Whom the rules that name no run-as user run as, where that is not root (runas_default); empty
  // for root.
  std::string runas;
  // Whether sudo lets the user try no password (passwd_tries=0).
  bool no_password_tries = false;
  // Whether the user's listing held Defaults that match the user.
  bool listed = false;
  // The first setting by which sudo matches the user to its rules otherwise in root's question
  // than in the user's own, or that stands where it cannot be read for certain; empty when they
  // match alike. nullopt where root's settings cannot be read: root's listing names no Defaults of
  // root's, and `sudo -V` shows none of sudo's settings.
  std::optional<std::string> matching_unlike;
};

// Reads sudo's answers as it writes them to a file in the C locale: `listing` of the user
// (`sudo -l -U user`), `roots_listing` of root (`sudo -l -U root`) and `roots_shown`, what
// `sudo -V` shows root (read only where root's listing names no Defaults of root's). A part of a
// listing that cannot be read for certain is read for every setting it might hold: whatever stands
// before it, a setting sudo lists for the user counts.
ZR_VISIBLE SudoAnswersReading ReadSudoAnswers(std::string_view listing, std::string_view roots_listing,
                                              std::string_view roots_shown);

}  // namespace zr
