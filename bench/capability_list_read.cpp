// Reads a capability list of 10,000 items with five restrictions each through libacqpanel.so's
// XMLSCNLST_Open and XMLSCNLST_Read and, in the same run, lets libxml2 parse the schema and the
// same file and validate it. Prints the median time of each and their ratio.
//
//   capability_list_read [--rounds N]
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/machine/machine_root.h"
#include "scanui/profiles/include/acqpanel_store.h"

namespace {

constexpr char kUsage[] = "usage: capability_list_read [--rounds N]\n";
// Must stay a multiple of ten: each of the ten settings gets kItems / 10 = 1000 items, and the
// check in `ours` compares with the same quotient.
constexpr int kItems = 10000;

// Element name and item value of each setting, in the order in which they are written to the list.
// The loops in CapabilityList count to ten by themselves, so a row added or taken away here means
// changing their limits and the modulus too.
const char* const kSettings[][2] = {
    {"original_size", "A4"},         {"original_orientation", "PORTRAIT_SHORT_EDGE_ALIGNED"},
    {"image_quality", "TEXT"},       {"resolution", "RESOLUTION_300X300"},
    {"exposure_level", "NEUTRAL_0"}, {"duplex_mode", "DUPLEX"},
    {"color_mode", "FULL_COLOR"},    {"prevent_bleed_through", "ON"},
    {"sending_size", "A4"},          {"contrast", "NEUTRAL_0"},
};

std::string CapabilityList() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device_capability>\n  <model>BENCH</model>\n";
  for (int s = 0; s < 10; ++s) {
    xml += std::string("  <") + kSettings[s][0] + ">\n";
    for (int i = 0; i < kItems / 10; ++i) {
      xml += std::string("    <item name=\"") + kSettings[s][1] + "\"" + (i == 0 ? " default=\"true\"" : "") + ">\n";
      for (int r = 1; r <= 5; ++r) {
        // The restrictions name the five settings that follow, wrapping around after the tenth: s
        // = 7 gives rows 8, 9, 0, 1 and 2. Since r stops at 5, a setting never restricts itself.
        const int t = (s + r) % 10;
        xml += std::string("      <restrict_") + kSettings[t][0] + ">" + kSettings[t][1] + "</restrict_" +
               kSettings[t][0] + ">\n";
      }
      xml += "    </item>\n";
    }
    xml += std::string("  </") + kSettings[s][0] + ">\n";
  }
  return xml + "  <memory_size>512</memory_size>\n</device_capability>\n";
}

// A failed round ends the process instead of returning a time, so no median can contain the time
// of a read that broke off early.
template <typename Run>
double Milliseconds(Run& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "capability_list_read: a round failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's vector in its order. With an even count it returns
// the upper of the two middle values: four times give index 2, the third smallest. The vector must
// not be empty, which main ensures by keeping rounds at 1 or more.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A missing, zero or non-numeric value fails this condition and ends in the unknown argument
    // message below.
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      rounds = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "capability_list_read: unknown argument %s\n%s", argv[i], kUsage);
    return 2;
  }

  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("zr_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "Bench");
  // Has to come before the first XMLSCNLST_Open, whose C:\Bench paths stand for the Bench folder
  // under this root.
  zr::SetMachineRoot(root);
  const std::filesystem::path list = root / "Bench" / "capability.xml";
  std::ofstream(list, std::ios::binary) << CapabilityList();
  std::filesystem::copy_file(ZR_CAPABILITY_XSD, root / "Bench" / "capability.xsd");

  auto ours = [] {
    XmlScnHandle handle = nullptr;
    if (XMLSCNLST_Open(u"C:\\Bench\\capability.xml", u"C:\\Bench\\capability.xsd", &handle) != XMLSCN_OK) {
      return false;
    }
    DeviceCapability* capability = nullptr;
    // The count shows that the list was really read: original_size must hold 1000 items. It is
    // looked at only after a successful read, as `capability` is null until then, and before the
    // handle is closed.
    const bool read = XMLSCNLST_Read(handle, &capability) == XMLSCN_OK && capability->original_size.count == kItems / 10;
    XMLSCNLST_Close(handle);
    return read;
  };
  // Built outside the lambda, so that making the path strings is not part of the measured time.
  const std::string xsd = (root / "Bench" / "capability.xsd").string();
  const std::string file = list.string();
  // Parses the schema anew in each round, so its cost is part of each measured time and not only
  // of the first.
  auto baseline = [&] {
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
    // xmlSchemaValidateDoc returns 0 only for a valid document; a positive code means invalid and
    // -1 an internal error. The null checks come first, and the free functions below accept null,
    // so a failed parse takes the same way out.
    const bool ok = schema != nullptr && doc != nullptr && xmlSchemaValidateDoc(valid, doc) == 0;
    xmlSchemaFreeValidCtxt(valid);
    xmlFreeDoc(doc);
    xmlSchemaFree(schema);
    return ok;
  };
  // The two take turns, after one warm-up round each, so that both meet the same heap and caches.
  Milliseconds(ours);
  Milliseconds(baseline);
  std::vector<double> our_times;
  std::vector<double> baseline_times;
  for (int i = 0; i < rounds; ++i) {
    our_times.push_back(Milliseconds(ours));
    baseline_times.push_back(Milliseconds(baseline));
  }
  const double ours_ms = Median(our_times);
  const double baseline_ms = Median(baseline_times);
  std::filesystem::remove_all(root);

  // The size comes from generating the text once more, as the folder with the file is already
  // gone.
  std::printf("capability list: %d items, 5 restrictions each, %.1f MB\n", kItems,
              static_cast<double>(CapabilityList().size()) / 1e6);
  std::printf("XMLSCNLST_Open + XMLSCNLST_Read: %8.2f ms (median of %d)\n", ours_ms, rounds);
  std::printf("libxml2 parse + XSD validation:  %8.2f ms (median of %d)\n", baseline_ms, rounds);
  std::printf("ratio: %.2f (aim: at most 2)\n", ours_ms / baseline_ms);
  return 0;
}
