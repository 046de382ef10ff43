/*
 * Turns the argument list into a HostOptions record, or into an error text and no record. Defaults
 * are written first, the arguments then overwrite them from left to right, and the required ones
 * are checked once the loop has seen everything. The twelve scan settings are reached through an
 * array of pointers, so the defaults and the --settings list share one order.
 */
#include "testing/host/host_options.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/text/text.h"

namespace zr::host {

const char kHostUsage[] =
    "usage: twainhost --address HOST[:PORT] --output FOLDER [--connection TYPE] [--https]\n"
    "       twainhost --usb --output FOLDER [--preview] [--resume-after-jam] [--cancel-after PAGES]\n"
    "                 [--user NAME --password STORED] [--account-code CODE]\n"
    "                 [--settings FORMAT,QUALITY,SIZE,ORIENTATION,DUPLEX,EXPOSURE,IMAGE,RESOLUTION,COLOUR,"
    "BLEED,SENDING,CONTRAST]\n"
    "                 [--machine-root FOLDER]\n"
    "  TYPE is 7 (network, the default) or 8 (USB); STORED is the stored password (Base64 of the\n"
    "  encrypted bytes); the settings are the host's codes, JPEG A4 300 dpi colour by default.\n"
    "  --usb scans from the USB scanner (connection type 8): one file page-N per page; --cancel-after\n"
    "  cancels the job once that many pages arrived.\n";

namespace {

// JPEG, quality 50, A4 portrait, simplex, automatic exposure, text and photo, 300 dpi, colour,
// no bleed-through prevention, same size as the original, neutral contrast.
constexpr int32_t kDefaultSettings[12] = {2, 50, 3, 1, 1, 1, 2, 4, 1, 1, 1, 4};

// Words 1 to 12 of the settings record, in their order.
std::array<int32_t*, 12> SettingWords(ScanCommSettings& s) {
  // The order here must match kDefaultSettings and the --settings list. The pointers lead into
  // `s`, which has to outlive the array.
  return {&s.FileFormat, &s.JpegQuality,         &s.OriginalSize, &s.OriginalOrientation,
          &s.Duplex,     &s.ExposureLevel,       &s.ImageQuality, &s.Resolution,
          &s.ColorMode,  &s.PreventBleedThrough, &s.SendingSize,  &s.Contrast};
}

bool ParseSettings(const std::string& text, ScanCommSettings& settings) {
  const auto words = SettingWords(settings);
  std::istringstream in(text);
  std::string item;
  size_t count = 0;
  while (std::getline(in, item, ',')) {
    // Checking the count before the store keeps a thirteenth item from writing past the array; an
    // empty item, as in "2,,3", is refused too.
    if (count == 12 || item.empty()) {
      return false;
    }
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so "50x" leaves `end` at the x and is
    // refused.
    const long value = std::strtol(item.c_str(), &end, 10);
    if (*end != '\0') {
      return false;
    }
    *words[count++] = static_cast<int32_t>(value);
  }
  // Too few items also fail. The words parsed so far are already stored by then, but the caller
  // drops its whole record on failure.
  return count == 12;
}

}  // namespace

std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args, std::string& error) {
  HostOptions options;
  options.init.ConnectionType = SCANCOMM_CONNECTION_NETWORK;
  const auto words = SettingWords(options.settings);
  for (size_t i = 0; i < words.size(); ++i) {
    *words[i] = kDefaultSettings[i];
  }
  bool have_address = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument and moves `i` onto it, so the loop does not read it as an option:
    // with "--output" at 0 the value is at 1 and the loop goes on at 2.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    // These switches take no value, so they must be handled before value() consumes the next
    // argument.
    if (arg == "--https" || arg == "--usb" || arg == "--preview" || arg == "--resume-after-jam") {
      if (arg == "--https") {
        options.init.UseHttps = 1;
      } else if (arg == "--usb") {
        options.init.ConnectionType = SCANCOMM_CONNECTION_USB;
      } else if (arg == "--preview") {
        options.settings.Preview = 1;
      } else {
        options.resume_after_jam = true;
      }
      continue;
    }
    // The value is fetched before the name is looked up, so an unknown option that comes last is
    // reported as needing a value.
    const auto v = value();
    if (!v) {
      return std::nullopt;
    }
    bool fits = true;
    if (arg == "--address") {
      fits = CopyToField(U16(*v), options.init.Address, SCANCOMM_ADDRESS_SIZE);
      // An empty address counts as not given, and a repeated --address replaces the earlier one.
      have_address = !v->empty();
    } else if (arg == "--connection") {
      options.init.ConnectionType = std::atoi(v->c_str());
    } else if (arg == "--user") {
      // Either --user or --password alone switches the login on.
      options.init.UseLogin = 1;
      fits = CopyToField(U16(*v), options.init.UserName, SCANCOMM_USER_NAME_SIZE);
    } else if (arg == "--password") {
      options.init.UseLogin = 1;
      fits = CopyToField(U16(*v), options.init.Password, SCANCOMM_PASSWORD_SIZE);
    } else if (arg == "--account-code") {
      options.init.UseAccountCode = 1;
      fits = CopyToField(*v, options.init.AccountCode, SCANCOMM_ACCOUNT_CODE_SIZE);
    } else if (arg == "--cancel-after") {
      char* end = nullptr;
      const long pages = std::strtol(v->c_str(), &end, 10);
      // The empty test is needed because strtol leaves `end` on the terminator for "", which would
      // otherwise pass as 0. The upper bound keeps the cast to int lossless.
      if (v->empty() || *end != '\0' || pages < 0 || pages > 100000) {
        error = "--cancel-after takes a count of pages";
        return std::nullopt;
      }
      options.cancel_after_pages = static_cast<int>(pages);
    } else if (arg == "--settings") {
      if (!ParseSettings(*v, options.settings)) {
        error = "--settings takes twelve comma-separated numbers";
        return std::nullopt;
      }
    } else if (arg == "--output") {
      options.output_folder = *v;
    } else if (arg == "--machine-root") {
      options.machine_root = *v;
    } else {
      error = "unknown argument " + arg;
      return std::nullopt;
    }
    if (!fits) {
      error = arg + " is too long";
      return std::nullopt;
    }
  }
  // Every type but network counts as USB here and needs no address. --usb and --connection set the
  // same field, so the later one decides.
  const bool usb = options.init.ConnectionType != SCANCOMM_CONNECTION_NETWORK;
  if ((!usb && !have_address) || options.output_folder.empty()) {
    error = usb ? "--output is required" : "--address and --output are required";
    return std::nullopt;
  }
  return options;
}

}  // namespace zr::host
