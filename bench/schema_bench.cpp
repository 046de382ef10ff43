// Reads a capability answer with thousands of list items into the generated schema objects and, in
// the same run, parses the same text into a libxml2 tree: the ratio of the two is the figure.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"

namespace {

// A get_capability answer whose three blocks carry `per_list` items in each of their value lists.
std::string CapabilityAnswer(int per_list) {
  std::string xml = std::string("<zrscn:get_capabilityResponse xmlns:zrscn=\"") +
                    zr::schema::kScanOperationNamespace + "\"><zrscn:result>SUCCESS</zrscn:result>";
  // Appends `per_list` sibling elements with numbered values to `xml`: "COLOR_" gives COLOR_0,
  // COLOR_1 and so on.
  auto list = [&](const char* tag, const char* stem) {
    for (int i = 0; i < per_list; ++i) {
      xml += std::string("<zrscn:") + tag + ">" + stem + std::to_string(i) + "</zrscn:" + tag + ">";
    }
  };
  xml += "<zrscn:scan_image_configuration_capability>";
  list("color_selection", "COLOR_");
  list("exposure_level", "MANUAL");
  list("scan_resolution", "_RES");
  list("duplex_mode", "MODE_");
  // One fixed element, whatever `per_list` is, so it does not count among the list items.
  xml +=
      "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type><zrscn:erase_size><zrscn:sheet><zrscn:min_value>0"
      "</zrscn:min_value><zrscn:max_value>50</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:sheet>"
      "</zrscn:erase_size></zrscn:border_erase>";
  xml += "</zrscn:scan_image_configuration_capability><zrscn:original_configuration_capability>";
  list("original_size", "SIZE_");
  list("original_orientation", "EDGE_");
  xml += "</zrscn:original_configuration_capability><zrscn:output_image_configuration_capability>";
  list("image_file_format", "FORMAT_");
  list("sending_size", "SIZE_");
  xml += "</zrscn:output_image_configuration_capability></zrscn:get_capabilityResponse>";
  return xml;
}

// Built once, at the first call, and shared by both benchmarks, so they parse identical bytes.
// Both call it ahead of their timed loop. Eight lists of 500 items make the 4,000.
const std::string& Document() {
  static const std::string document = CapabilityAnswer(500);  // 4,000 list items
  return document;
}

// One gSOAP context serves all iterations, while the stream and the response are new in each.
// Freeing the objects is inside the timed loop, as xmlFreeDoc is in the libxml2 benchmark.
void ReadIntoSchemaObjects(benchmark::State& state) {
  soap* ctx = soap_new();
  zr::schema::ApplyContextLimits(ctx);
  const std::string& xml = Document();
  for (auto _ : state) {
    std::istringstream in(xml);
    ctx->is = &in;
    _zrscn__get__capabilityResponse response;
    response.soap_default(ctx);
    // The order is fixed: begin the message, read the root element, finish the message. The first
    // step that fails skips the rest.
    if (soap_begin_recv(ctx) != SOAP_OK ||
        response.soap_get(ctx, "zrscn:get_capabilityResponse", nullptr) == nullptr ||
        soap_end_recv(ctx) != SOAP_OK) {
      state.SkipWithError("the capability answer did not read");
      break;
    }
    benchmark::DoNotOptimize(response.scan_USCOREimage_USCOREconfiguration_USCOREcapability);
    // `in` dies with this iteration, so the context must not keep pointing to it.
    ctx->is = nullptr;
    // soap_destroy deletes the C++ objects the context manages and must come before soap_end,
    // which frees the remaining data. Without the two, memory would grow with each iteration.
    soap_destroy(ctx);
    soap_end(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
  // After a failed read the loop is left before its own cleanup, so what was read so far is
  // released here. soap_free comes last because the other two need the context.
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}
BENCHMARK(ReadIntoSchemaObjects);

// Builds and frees a complete tree per iteration. Its bytes per second use the same text size as
// the schema benchmark, which makes the two rates directly comparable.
void Libxml2TreeParse(benchmark::State& state) {
  const std::string& xml = Document();
  for (auto _ : state) {
    xmlDocPtr doc =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "capability.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
      state.SkipWithError("libxml2 did not parse the capability answer");
      break;
    }
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(Libxml2TreeParse);

}  // namespace

BENCHMARK_MAIN();
