// How much resident memory a hostile DIME answer costs the process that reads it.
//
// The simulated device answers the session's opening with a gzip DIME message: the record holding a
// sound answer, then a million records of a one-byte chunk and an empty last chunk (28 bytes a record,
// about 68 KB compressed); or (--form fields) one record in as many chunks of a byte, each chunk header
// carrying an id, a type and an option. A client process opens a session against it, over HTTP and over
// HTTPS, and reads its own VmRSS and VmHWM before and after; the opening must fail and the resident
// memory grow by less than 64 MiB.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netacquire.h"
#include "testing/devicesim/simulated_device.h"

extern char** environ;

namespace {

constexpr char kUsage[] =
    "usage: dime_flood_memory [--records N] [--form records|fields]\n"
    "  Opens a session against the simulated device, which answers with a gzip DIME message of N\n"
    "  records (1000000) of one byte each, or of one record in N chunks of a byte whose headers each\n"
    "  carry three fields, over HTTP and HTTPS, each in a client process of its own;\n"
    "  prints the client's resident memory (VmRSS, VmHWM) before and after, and whether the opening\n"
    "  failed with the growth under 64 MiB. Use the release build.\n";
constexpr long kAimKib = 64 * 1024;

int BadUsage(const std::string& reason) {
  std::fprintf(stderr, "dime_flood_memory: %s\n%s", reason.c_str(), kUsage);
  return 2;
}

// VmRSS and VmHWM of this process in KiB, from /proc/self/status.
void ResidentKib(long* rss, long* hwm) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      *rss = std::atol(line.c_str() + 6);
    else if (line.rfind("VmHWM:", 0) == 0)
      *hwm = std::atol(line.c_str() + 6);
  }
}

// One DIME record (or chunk): its flags (message begin 0x04, end 0x02, chunk 0x01), a media type when
// `type` is given, an id and the bytes of an options field when given, and `data`.
std::string Record(unsigned flags, const std::string& type, const std::string& data, const std::string& id = "",
                   const std::string& options = "") {
  std::string record;
  record += static_cast<char>(0x08 | flags);
  record += static_cast<char>(type.empty() ? 0 : 0x10);
  for (const std::string* field : {&options, &id, &type}) {
    record += static_cast<char>(field->size() >> 8);
    record += static_cast<char>(field->size() & 0xff);
  }
  for (const int shift : {24, 16, 8, 0})
    record += static_cast<char>((data.size() >> shift) & 0xff);
  const auto padded = [](std::string text) {
    text.resize((text.size() + 3) / 4 * 4, '\0');
    return text;
  };
  return record + padded(options) + padded(id) + padded(type) + padded(data);
}

// The flood's answer body, gzip; empty when compressing fails.
std::string FloodBody(long records, bool fields) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope "
      "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\"><env:Body>"
      "<zrscn:open_sessionResponse><zrscn:result>SUCCESS</zrscn:result><zrscn:operation_id>1"
      "</zrscn:operation_id></zrscn:open_sessionResponse></env:Body></env:Envelope>";
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string body;
  bool ok = true;
  const auto feed = [&](const std::string& bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    do {
      char block[16384];
      stream.next_out = reinterpret_cast<Bytef*>(block);
      stream.avail_out = sizeof block;
      if (deflate(&stream, flush) == Z_STREAM_ERROR)
        ok = false;
      body.append(block, sizeof block - stream.avail_out);
    } while (ok && stream.avail_out == 0);
  };
  feed(Record(0x04, "application/soap+xml", answer), Z_NO_FLUSH);
  if (fields)
    feed(Record(0x01, "application/octet-stream", "d", "data"), Z_NO_FLUSH);
  // An option element: its type (1) and length, then its byte.
  const std::string record =
      fields ? Record(0x01, "t", "d", "i", std::string("\0\1\0\1o", 5)) : Record(0x01, "", "d") + Record(0x00, "", "");
  std::string batch;
  for (int i = 0; i < 4096; ++i)
    batch += record;
  long left = records - 1;  // the last one ends the message
  for (; left >= 4096; left -= 4096)
    feed(batch, Z_NO_FLUSH);
  feed(batch.substr(0, static_cast<size_t>(left) * record.size()), Z_NO_FLUSH);
  feed(fields ? Record(0x02, "", "d") : Record(0x01, "", "d") + Record(0x02, "", ""), Z_FINISH);
  deflateEnd(&stream);
  return ok ? body : std::string();
}

// Client mode: opens a session at `address`; prints "<rc> <rss before> <hwm before> <rss after> <hwm after>".
int RunClient(const std::string& address) {
  const InitSettings settings{0, 0, 60, 60, 60};
  ScanSessionHandle h = nullptr;
  if (ZRSCNInit_s(address.c_str(), &settings, &h) != ZRSCN_SUCCESS) {
    std::fprintf(stderr, "client: init failed\n");
    return 1;
  }
  long rss_before = 0, hwm_before = 0, rss_after = 0, hwm_after = 0;
  ResidentKib(&rss_before, &hwm_before);
  OpenSessionReq open;
  const int rc = ZRSCNOpenSession2(h, openSessionReqInit(&open));
  ResidentKib(&rss_after, &hwm_after);
  ZRSCNExit(&h);
  std::printf("%d %ld %ld %ld %ld\n", rc, rss_before, hwm_before, rss_after, hwm_after);
  return 0;
}

// Runs `argv` and returns what it printed; empty when it failed.
std::string RunChild(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--client")
    return RunClient(argv[2]);
  long records = 1000000;
  bool fields = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--records" && arg != "--form")
      return BadUsage("unknown argument " + arg);
    if (i + 1 >= argc)
      return BadUsage(arg + " needs a value");
    if (arg == "--form") {
      const std::string form = argv[++i];
      if (form != "records" && form != "fields")
        return BadUsage("--form takes records or fields");
      fields = form == "fields";
      continue;
    }
    char* end = nullptr;
    records = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || records < 1 || records > 100000000)
      return BadUsage("--records takes a number from 1 to 100000000");
  }
  const std::string body = FloodBody(records, fields);
  if (body.empty()) {
    std::fprintf(stderr, "dime_flood_memory: cannot compress the flood\n");
    return 1;
  }
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("dime_flood_memory." + std::to_string(getpid()) + ".gz");
  std::ofstream(file, std::ios::binary) << body;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::printf("a gzip DIME answer of %ld %s, %zu bytes, to the session's opening\n\n", records,
              fields ? "chunks of one record, each header carrying three fields" : "records", body.size());
  std::printf("%-6s %6s %14s %14s %14s %14s %12s\n", "", "rc", "RSS before KiB", "HWM before KiB",
              "RSS after KiB", "HWM after KiB", "growth MiB");
  bool within_aim = true;
  for (const bool tls : {false, true}) {
    zr::devicesim::DeviceOptions options;
    options.tls = tls;
    std::string error;
    auto device = zr::devicesim::SimulatedDevice::StartFromJson(
        R"({"image": {"transfer": "dime"}, "faults": [{"operation": "open_session", "body": "file:)" +
            file.string() + R"(", "content_encoding": "gzip"}]})",
        options, &error);
    if (!device) {
      std::fprintf(stderr, "device: %s\n", error.c_str());
      std::filesystem::remove(file);
      return 1;
    }
    if (tls)
      setenv("ZR_TLS_CA_FILE", device->ca_file().c_str(), 1);
    const std::string output = RunChild({self, "--client", (tls ? "https://" : "") + device->address()});
    device->Stop();
    int rc = 0;
    long rss_before = 0, hwm_before = 0, rss_after = 0, hwm_after = 0;
    if (std::sscanf(output.c_str(), "%d %ld %ld %ld %ld", &rc, &rss_before, &hwm_before, &rss_after, &hwm_after) !=
        5) {
      std::fprintf(stderr, "the client over %s failed\n", tls ? "HTTPS" : "HTTP");
      std::filesystem::remove(file);
      return 1;
    }
    const long growth = (hwm_after > rss_before ? hwm_after : rss_after) - rss_before;
    within_aim = within_aim && rc != ZRSCN_SUCCESS && growth < kAimKib;
    std::printf("%-6s %6d %14ld %14ld %14ld %14ld %12.1f\n", tls ? "HTTPS" : "HTTP", rc, rss_before, hwm_before,
                rss_after, hwm_after, growth / 1024.0);
  }
  std::filesystem::remove(file);
  std::printf("\nthe opening failed and the peak grew under 64 MiB: %s\n", within_aim ? "yes" : "NO");
  return 0;
}
