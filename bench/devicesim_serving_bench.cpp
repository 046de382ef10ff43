// How fast the simulated device serves image data, beside a static file server on the same machine.
//
// curl posts retrieve_image requests to the device (1 MiB chunks by default, one kept connection) and,
// in the same run, fetches the same number of bytes from a sendfile static file server on loopback. The
// device must not be what limits a client's image transfer: its figure should stay within reach of the
// static server's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/static_file_server.h"
#include "testing/devicesim/raw_http_client.h"
#include "testing/devicesim/simulated_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using zr::devicesim::client::ElementText;
using zr::devicesim::client::MakeCall;
using zr::devicesim::client::RunProgram;
using zr::devicesim::client::SendRaw;
using zr::devicesim::client::Serialize;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The divisor is a double, so sizes that are not whole MiB keep their fraction.
double MibPerSecond(std::uint64_t bytes, double seconds) {
  return bytes / (1024.0 * 1024.0) / seconds;
}

constexpr char kUsage[] =
    "usage: devicesim_serving_bench [--size-mib N] [--chunk-kib N]\n"
    "  Retrieves an N MiB image (256) from the simulated device in chunks of N KiB (1024) with curl,\n"
    "  beside curl fetching the same bytes from a static file server; prints both rates.\n";

// Returns the exit code for main to pass on: 2 for a wrong command line, apart from the 1 of a
// failed start or transfer.
int BadUsage(const std::string& reason) {
  std::fprintf(stderr, "devicesim_serving_bench: %s\n%s", reason.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mib = 256;
  std::uint64_t chunk_kib = 1024;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--size-mib" && arg != "--chunk-kib")
      return BadUsage("unknown argument " + arg);
    if (i + 1 >= argc)
      return BadUsage(arg + " needs a value");
    char* end = nullptr;
    const unsigned long long value = std::strtoull(argv[++i], &end, 10);
    // The first test catches text without digits, the second trailing text such as "12k". The
    // upper bound of 1048576 also rejects "-1", which strtoull wraps to its largest value, and
    // keeps the byte counts below far from overflow: 2^20 MiB are 2^40 bytes.
    if (end == argv[i] || *end != '\0' || value == 0 || value > (1u << 20))
      return BadUsage(arg + " takes a positive number");
    (arg == "--size-mib" ? size_mib : chunk_kib) = value;
  }
  const std::uint64_t size = size_mib * 1024 * 1024;
  const std::uint64_t chunk = chunk_kib * 1024;
  // Rounds up, so that a shorter last chunk gets a request of its own: 5 MiB in chunks of 2 MiB
  // make 3. The defaults make 256.
  const std::uint64_t chunks = (size + chunk - 1) / chunk;

  auto start_begin = Clock::now();
  std::string error;
  // The device gets the same size and chunk size from which `chunks` was computed; if they
  // differed, the number of requests sent by curl would no longer fit the image.
  auto device = zr::devicesim::SimulatedDevice::StartFromJson(
      "{\"image\": {\"size\": " + std::to_string(size) + ", \"chunk_size\": " + std::to_string(chunk) + "}}",
      {}, &error);
  double start_seconds = Seconds(Clock::now() - start_begin);
  if (!device) {
    std::fprintf(stderr, "device: %s\n", error.c_str());
    return 1;
  }
  const std::string& address = device->address();

  // A session with a started job; every retrieve_image request then brings the next chunk.
  std::string id = ElementText(
      SendRaw(address, 9090, Serialize(MakeCall("zrscn", "open_session"), address)).body, "operation_id");
  // Needs the operation id from the opening's answer. These two calls also appear in
  // device->Requests(), which is why 2 is subtracted from its size further down.
  SendRaw(address, 9090,
          Serialize(MakeCall("zrscn", "start_scan",
                             "<zrscn:operation_id>" + id +
                                 "</zrscn:operation_id><zrscn:scan_image_configuration/>"
                                 "<zrscn:original_configuration/><zrscn:output_image_configuration/>"),
                    address));
  // One body serves for all chunks, because it names only the operation and carries no offset.
  auto retrieve = MakeCall("zrscn", "retrieve_image", "<zrscn:operation_id>" + id + "</zrscn:operation_id>");

  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("devicesim-bench-" + address);
  std::filesystem::create_directories(folder);
  std::filesystem::path request_file = folder / "retrieve.xml";
  std::ofstream(request_file, std::ios::binary) << retrieve.body;

  // The body comes from a file through --data-binary, which sends the bytes as they are, while
  // plain --data would drop line breaks. --fail turns an HTTP error status into a non-zero exit
  // code.
  std::vector<std::string> device_args = {
      ZR_BENCH_CURL,
      "--silent",
      "--fail",
      "--data-binary",
      "@" + request_file.string(),
      "-H",
      "Content-Type: application/soap+xml; charset=utf-8; action=\"" + retrieve.action + "\"",
      "-H",
      "ZRSCN_SOAPAction: \"" + retrieve.action + "\""};
  // The URL is repeated within a single curl command, so that curl can keep its connection and the
  // start of the process is paid once. Each URL needs its own -o, since curl pairs outputs with
  // URLs one by one.
  for (std::uint64_t i = 0; i < chunks; ++i) {
    device_args.insert(device_args.end(), {"-o", "/dev/null", device->HttpBase() + retrieve.path});
  }
  auto device_begin = Clock::now();
  int device_status = RunProgram(device_args);
  double device_seconds = Seconds(Clock::now() - device_begin);
  std::size_t served_requests = device->Requests().size() - 2;
  // curl's exit code alone would not show a request too few or one the device objected to, so the
  // device's own record must agree: the exact number of chunks, no violations and a successful
  // last result.
  bool all_chunks = served_requests == chunks && device->Violations().empty() &&
                    device->Requests().back().result == "SUCCESS";

  // The baseline: the same bytes as one file from a static server on another loopback address.
  std::filesystem::path image_file = folder / "image.bin";
  {
    // Written piece by piece, so the whole image never has to be in memory; std::min shortens the
    // last piece. The enclosing block closes the stream, and so flushes it, before the server is
    // given the file.
    std::ofstream out(image_file, std::ios::binary);
    zr::devicesim::ImagePattern pattern;
    for (std::uint64_t offset = 0; offset < size; offset += chunk) {
      out << pattern.Bytes(offset, static_cast<std::size_t>(std::min(chunk, size - offset)));
    }
  }
  // Has to come before the file server starts, which uses the same address and port 9090. The
  // device object itself lives on, as `address` may refer into it.
  device->Stop();
  zr::bench::StaticFileServer files(address, 9090, image_file);
  auto file_begin = Clock::now();
  int file_status = RunProgram(
      {ZR_BENCH_CURL, "--silent", "--fail", "-o", "/dev/null", "http://" + address + ":9090/image.bin"});
  double file_seconds = Seconds(Clock::now() - file_begin);
  // Done before the results are checked, so a failed transfer leaves no image behind either.
  std::filesystem::remove_all(folder);

  if (device_status != 0 || file_status != 0 || !all_chunks) {
    std::fprintf(stderr, "transfer failed: curl %d/%d, %zu of %llu chunks served\n", device_status,
                 file_status, served_requests, static_cast<unsigned long long>(chunks));
    return 1;
  }
  // Both rates count the image's bytes only. The SOAP envelopes and headers add to the device's
  // time but not to its amount, so they lower its rate.
  double device_rate = MibPerSecond(size, device_seconds);
  double file_rate = MibPerSecond(size, file_seconds);
  std::printf("device start (HTTP)                 %8.3f s\n", start_seconds);
  std::printf("image payload                       %8llu MiB in %llu chunks of %llu KiB\n",
              static_cast<unsigned long long>(size_mib), static_cast<unsigned long long>(chunks),
              static_cast<unsigned long long>(chunk_kib));
  std::printf("device, curl retrieve_image posts   %8.1f MiB/s payload (%.2f s)\n", device_rate,
              device_seconds);
  std::printf("static file server, curl GET        %8.1f MiB/s (%.2f s)\n", file_rate, file_seconds);
  // Above 1 means that the device was the faster one.
  std::printf("device / static server              %8.2f\n", device_rate / file_rate);
  return 0;
}
