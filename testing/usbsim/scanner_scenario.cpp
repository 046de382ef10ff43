/*
 * Reads scenario JSON into a ScannerScenario. ParseScenario turns the text into a cJSON tree,
 * fetches settings through two lookup helpers and has ParsePage check and build each entry of
 * "pages", loading or generating the bytes of raw ones. A key that is absent or of the wrong type
 * takes its fallback and is no error, whereas a page that fails its checks stops the parse with a
 * reason. The result grows in a local object and is moved to the caller last, so a failed parse
 * leaves the caller's scenario unchanged.
 */
#include "testing/usbsim/scanner_scenario.h"

#include <cjson/cJSON.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace zr::usbsim {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// cJSON's lookup gives null for a null object and its type test is false for null, so a missing
// key, a missing parent and a value of another type all end in the fallback.
std::string Text(const cJSON* object, const char* name, const std::string& fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : fallback;
}

// Fractions are cut off, so 2.7 reads as 2.
int Number(const cJSON* object, const char* name, int fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsNumber(item) ? item->valueint : fallback;
}

bool ParsePage(const cJSON* item, const std::string& folder, ScenarioPage* page, std::string* error) {
  const std::string kind = Text(item, "kind", "raw");
  page->seed = static_cast<uint32_t>(Number(item, "seed", 1));
  page->block_bytes = static_cast<uint32_t>(Number(item, "block_bytes", 32768));
  page->full_pieces = Text(item, "pieces", "drawn") == "full";
  if (page->block_bytes == 0) {
    *error = "block_bytes must be positive";
    return false;
  }
  if (kind == "raw") {
    page->kind = ScenarioPage::Kind::kRaw;
    const std::string file = Text(item, "file", "");
    if (!file.empty()) {
      const std::string path = file[0] == '/' ? file : folder + "/" + file;
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        *error = "cannot read " + path;
        return false;
      }
      page->raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      const int bytes = Number(item, "bytes", 1000);
      page->raw.resize(static_cast<size_t>(std::max(bytes, 0)));
      // Each 256-byte stretch repeats the last one raised by one (byte 0 is 0, byte 256 is 1), so
      // a stretch that is lost or swapped shows in a comparison.
      for (size_t i = 0; i < page->raw.size(); ++i)
        page->raw[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
    return true;
  }
  if (kind != "color" && kind != "gray") {
    *error = "unknown page kind " + kind;
    return false;
  }
  page->kind = kind == "color" ? ScenarioPage::Kind::kColor : ScenarioPage::Kind::kGray;
  page->width = static_cast<uint32_t>(Number(item, "width", 64));
  page->height = static_cast<uint32_t>(Number(item, "height", 64));
  // This also stops negative numbers: -1 has become 0xFFFFFFFF by the cast.
  if (page->width > 0xFFFF || page->height > 0xFFFF) {
    *error = "width and height are 16-bit numbers";
    return false;
  }
  return true;
}

}  // namespace

bool ParseScenario(const std::string& json, const std::string& folder, ScannerScenario* out,
                   std::string* error) {
  const Json root(cJSON_Parse(json.c_str()), cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get())) {
    *error = "the scenario is not a JSON object";
    return false;
  }
  const cJSON* r = root.get();
  ScannerScenario s;
  s.product = Text(r, "product", s.product);
  s.instance = Text(r, "instance", s.instance);
  s.machine_info = Text(r, "machine_info", s.machine_info);
  s.refuse_connect = Text(r, "connect", "accept") == "refuse";
  s.refuse_logon = Text(r, "logon", "accept") == "refuse";
  const std::string scan_reply = Text(r, "scan_reply", "ok");
  // A word not listed here falls through to 0x80, the same as "ok".
  s.scan_status = scan_reply == "busy"    ? 0x82
                  : scan_reply == "no_dp" ? 0x8A
                  : scan_reply == "other" ? 0x8B
                                          : 0x80;
  s.refuse_page_data = Text(r, "page_data_reply", "ok") == "82/81";
  s.unanswered = Text(r, "unanswered", "");
  const cJSON* pages = cJSON_GetObjectItemCaseSensitive(r, "pages");
  const cJSON* page;
  // Without a "pages" array the loop runs zero times and the job has no pages.
  cJSON_ArrayForEach(page, pages) {
    ScenarioPage scenario_page;
    if (!ParsePage(page, folder, &scenario_page, error))
      return false;
    s.pages.push_back(std::move(scenario_page));
  }
  // A missing object makes both lookups fall back, and page 0 matches no request because the
  // scanner counts pages from 1.
  const cJSON* jam = cJSON_GetObjectItemCaseSensitive(r, "jam");
  s.jam_page = Number(jam, "page", 0);
  s.jam_polls = Number(jam, "polls", 2);
  const cJSON* cover = cJSON_GetObjectItemCaseSensitive(r, "cover_open");
  s.cover_page = Number(cover, "page", 0);
  s.cover_polls = Number(cover, "polls", 2);
  s.jams_at_job_end = Number(r, "jam_at_job_end", 0);
  s.cancel_at_job_end = Text(r, "job_end", "ok") == "cancel";
  s.panel_cancel_page = Number(cJSON_GetObjectItemCaseSensitive(r, "panel_cancel"), "page", 0);
  const cJSON* bad = cJSON_GetObjectItemCaseSensitive(r, "bad_blocks");
  s.bad_block_page = Number(bad, "page", 0);
  s.bad_block_times = Number(bad, "times", 1);
  s.bad_block_index = Number(bad, "block", 1);
  s.gone_at_page = Number(r, "gone_at_page", 0);
  *out = std::move(s);
  return true;
}

}  // namespace zr::usbsim
