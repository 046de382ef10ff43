// Helpers for the schema tests: a context set up like the device contexts, reading an element
// from text, writing it back, and comparing XML after canonicalisation.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/namespace_table.h"
#include "soapH.h"

namespace zr::schema::testing {

// A SOAP context with the device services' limits, namespaces and text mode.
class TestContext {
 public:
  TestContext();
  ~TestContext();
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  soap* get() { return soap_; }
  soap* operator->() { return soap_; }

 private:
  soap* soap_;
};

// `size` pseudo-random bytes, the same for the same seed.
std::vector<unsigned char> RandomBytes(size_t size, unsigned seed);

// Reads the text of the fixture file `name` (tests/fixtures/<name>).
std::string Fixture(const std::string& name);

// Reads the bytes of the file `name` in the tests' data folder (tests/data/<name>).
std::string DataFile(const std::string& name);

// One DIME record: `flags` (message begin 0x04, message end 0x02, chunked 0x01), a media type (0x10)
// or an absolute URI type (0x20) in `type_format`; its header declares `declared` bytes of data
// (SIZE_MAX: as many as `data` holds), of which `data` follows. `options`, when not empty, is the
// data of one option element (of type 1).
std::string DimeRecord(unsigned flags, unsigned type_format, const std::string& id, const std::string& type,
                       const std::string& data, size_t declared = SIZE_MAX, const std::string& options = "");

// `data` compressed as a whole zlib stream (`gzip` false) or gzip member; "" when that fails.
std::string Compressed(const std::string& data, bool gzip);

// Reads what `in` holds as the element `tag` into `object`; returns the context's error (SOAP_OK on
// success).
template <class T>
int ReadElement(soap* soap, std::istream& in, const char* tag, T& object) {
  soap->is = &in;
  object.soap_default(soap);
  int rc = SOAP_OK;
  if (soap_begin_recv(soap) != SOAP_OK || object.soap_get(soap, tag, nullptr) == nullptr ||
      soap_end_recv(soap) != SOAP_OK) {
    rc = soap->error != SOAP_OK ? soap->error : SOAP_ERR;
  }
  soap->is = nullptr;
  return rc;
}

// Reads `xml` as the element `tag` into `object`; returns the context's error (SOAP_OK on success).
template <class T>
int ReadElement(soap* soap, const std::string& xml, const char* tag, T& object) {
  std::istringstream in(xml);
  return ReadElement(soap, in, tag, object);
}

// Reads the bytes of a string in place: a test that watches the largest allocation of a read does
// not see a copy of its own input.
class InPlaceReader : public std::streambuf {
 public:
  explicit InPlaceReader(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

// Writes `object` as the element `tag`; returns the text, or "" when writing failed.
template <class T>
std::string WriteElement(soap* soap, const char* tag, const T& object) {
  std::ostringstream out;
  soap->os = &out;
  object.soap_serialize(soap);
  const bool ok = soap_begin_send(soap) == SOAP_OK && object.soap_put(soap, tag, "") == SOAP_OK &&
                  soap_end_send(soap) == SOAP_OK;
  soap->os = nullptr;
  return ok ? out.str() : std::string();
}

// Exclusive canonical form of `xml` with whitespace-only text between elements dropped, so that
// two documents that differ only in layout, prefixes in use or unused declarations compare equal.
// Returns "" when `xml` is not well-formed.
std::string CanonicalXml(const std::string& xml);

}  // namespace zr::schema::testing
