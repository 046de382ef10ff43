// What an answer's markup costs the reader at the bounds on the lists the runtime walks at each tag
// and attribute (netscan/schema/markup_lists.h): processor seconds per MiB of answers made of empty
// elements or of elements of many attributes, with the lists of a sound answer and with the lists
// just below their bounds, and how far an answer past the bounds is read before it fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/markup_lists.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"

namespace {

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A get_service_information answer whose element carries `declarations` namespace declarations
// (p0, p1, ...) and holds `flood` repeated to about `bytes` before its result.
std::string Answer(size_t declarations, const std::string& flood, size_t bytes) {
  std::string xml = std::string("<zrscn:get_service_informationResponse xmlns:zrscn=\"") +
                    zr::schema::kScanOperationNamespace + "\"";
  for (size_t i = 0; i < declarations; ++i) {
    xml += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
  }
  xml += ">";
  const size_t start = xml.size();
  xml.reserve(start + bytes + flood.size() + 256);
  while (xml.size() - start < bytes) {
    xml += flood;
  }
  return xml + "<zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
}

// Distinct attributes (`stem` and a number, valued `value`) on one element, `bytes` of them.
std::string DistinctAttributes(const std::string& stem, const std::string& value, size_t bytes) {
  std::string xml = std::string("<zrscn:get_service_informationResponse xmlns:zrscn=\"") +
                    zr::schema::kScanOperationNamespace + "\"";
  for (size_t i = 0; xml.size() < bytes; ++i) {
    xml += " " + stem + std::to_string(i) + "=\"" + value + "\"";
  }
  return xml + "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
}

// The answer's bytes and how many the reader took.
struct Feed {
  const std::string* xml;
  size_t at;
};

size_t Receive(soap* ctx, char* buffer, size_t room) {
  auto* feed = static_cast<Feed*>(ctx->user);
  const size_t count = std::min(room, feed->xml->size() - feed->at);
  std::memcpy(buffer, feed->xml->data() + feed->at, count);
  feed->at += count;
  return count;
}

void Row(const char* name, const std::string& xml) {
  soap* ctx = soap_new();
  zr::schema::ApplyContextLimits(ctx);
  Feed feed{&xml, 0};
  ctx->user = &feed;
  ctx->frecv = Receive;
  _zrscn__get__service__informationResponse response;
  response.soap_default(ctx);
  const double begun = ProcessorSeconds();
  int rc = SOAP_OK;
  if (soap_begin_recv(ctx) != SOAP_OK ||
      response.soap_get(ctx, "zrscn:get_service_informationResponse", nullptr) == nullptr ||
      soap_end_recv(ctx) != SOAP_OK) {
    rc = ctx->error != SOAP_OK ? ctx->error : -1;
  }
  const double took = ProcessorSeconds() - begun;
  const double mib = static_cast<double>(feed.at) / (1024.0 * 1024.0);
  std::printf("%-58s %8.2f %10.3f %10.4f %6d\n", name, mib, took, mib > 0 ? took / mib : 0.0, rc);
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: markup_cost [--mib N]\n"
          "  Reads answers of about N MiB (16) of empty elements or of elements of many attributes, with a "
          "sound\n"
          "  answer's lists and with the lists just below their bounds, and answers past the bounds; prints\n"
          "  per answer the MiB read, the processor seconds, seconds per MiB and the result (0: read).\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value == 0 || value > 256) {
        std::fprintf(stderr, "markup_cost: --mib takes a whole number from 1 to 256\n");
        return 2;
      }
      mib = value;
      continue;
    }
    std::fprintf(stderr, "markup_cost: unknown argument %s\n", argv[i]);
    return 2;
  }
  const size_t bytes = mib * 1024 * 1024;
  const size_t most = zr::schema::kMaxNamespaceDeclarations - 10;
  std::string wide = "<e";
  for (size_t i = 0; i + 30 < zr::schema::kMaxAttributeNames; ++i) {
    wide += " a" + std::to_string(i) + "=\"\"";
  }
  wide += "/>";
  std::printf("%-58s %8s %10s %10s %6s\n", "answer", "MiB", "CPU s", "CPU s/MiB", "result");
  Row("empty elements, a sound answer's lists", Answer(4, "<e/>", bytes));
  Row("empty elements, lists just below their bounds", Answer(most, "<p0:e/>", bytes));
  Row("elements of 98 attributes, a sound answer's declarations", Answer(4, wide, bytes));
  Row("elements of 98 attributes, lists just below their bounds", Answer(20, wide, bytes));
  Row("distinct declarations on one element (refused)", DistinctAttributes("xmlns:q", "u", bytes));
  Row("distinct attributes on one element (refused)", DistinctAttributes("a", "", bytes));
  return 0;
}
