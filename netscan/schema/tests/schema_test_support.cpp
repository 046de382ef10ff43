/*
 * Builds the input and normalises the output that schema tests compare: a limited SOAP context,
 * repeatable bytes, file contents, hand-packed DIME records, compressed data and canonical XML.
 * The functions share no state, so a test may call them in any order. Failure shows as an empty
 * string, so a file that cannot be opened reads like an empty one.
 */
#include "netscan/schema/tests/schema_test_support.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>

namespace zr::schema::testing {

TestContext::TestContext() : soap_(soap_new()) {
  ApplyContextLimits(soap_);
}

TestContext::~TestContext() {
  // Both cleanup calls work through the context, so it is freed last.
  soap_destroy(soap_);
  soap_end(soap_);
  soap_free(soap_);
}

std::vector<unsigned char> RandomBytes(size_t size, unsigned seed) {
  std::vector<unsigned char> data(size);
  std::mt19937 random(seed);
  for (auto& byte : data) {
    byte = static_cast<unsigned char>(random());
  }
  return data;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZR_SCHEMA_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DataFile(const std::string& name) {
  std::ifstream in(std::string(ZR_SCHEMA_DATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string DimeRecord(unsigned flags, unsigned type_format, const std::string& id, const std::string& type,
                       const std::string& data, size_t declared, const std::string& options) {
  const auto padded = [](std::string text) {
    // Rounds up to a multiple of four: 5 bytes become 8, while 0 and 4 stay. The header's length
    // fields count the bytes before this padding.
    text.resize((text.size() + 3) / 4 * 4, '\0');
    return text;
  };
  // Any other value goes into the header as given, so a record can declare more or less data than
  // follows.
  if (declared == SIZE_MAX) {
    declared = data.size();
  }
  std::string record;
  record += static_cast<char>(0x08 | (flags & 0x07));  // version 1
  record += static_cast<char>(type_format);
  // An option element: its type and length, then its data.
  const std::string option =
      options.empty() ? std::string()
                      : std::string{'\0', '\1', static_cast<char>(options.size() >> 8),
                                    static_cast<char>(options.size() & 0xff)} + options;
  // The length includes the option's own four-byte head: 3 bytes of options give 7 here and take 8
  // once padded.
  record += static_cast<char>(option.size() >> 8);
  record += static_cast<char>(option.size() & 0xff);
  record += static_cast<char>(id.size() >> 8);
  record += static_cast<char>(id.size() & 0xff);
  record += static_cast<char>(type.size() >> 8);
  record += static_cast<char>(type.size() & 0xff);
  for (const int shift : {24, 16, 8, 0}) {
    record += static_cast<char>((declared >> shift) & 0xff);
  }
  return record + padded(option) + padded(id) + padded(type) + padded(data);
}

std::string Compressed(const std::string& data, bool gzip) {
  z_stream stream{};
  // Window bits 15 select a zlib wrapper; adding 16 selects gzip.
  const int init = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  if (init != Z_OK) {
    return {};
  }
  // Room for the worst case lets a single deflate call finish the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool whole = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  out.resize(whole ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

std::string CanonicalXml(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "fixture.xml", nullptr,
                                XML_PARSE_NOBLANKS | XML_PARSE_NONET);
  if (doc == nullptr) {
    return {};
  }
  xmlChar* canonical = nullptr;
  const int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, &canonical);
  std::string result;
  // A negative size means canonicalisation failed, and the result stays empty.
  if (size >= 0 && canonical != nullptr) {
    result.assign(reinterpret_cast<const char*>(canonical), static_cast<std::size_t>(size));
  }
  xmlFree(canonical);
  xmlFreeDoc(doc);
  return result;
}

}  // namespace zr::schema::testing
