// A scan job: the image arrives chunk by chunk and equals the scenario's pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "testing/devicesim/tests/device_test_support.h"

namespace zr::devicesim {
namespace {

using namespace testing;

TEST(DeviceImage, ArrivesInItsChunksAndEqualsItsPattern) {
  auto device = StartDevice(
      R"({"image": {"size": 10000, "chunk_size": 3000, "pattern": "counter", "creating_answers": 2, "file_type": "TIFF"}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  std::vector<std::string> results;
  std::vector<std::size_t> sizes;
  std::string image;
  for (int i = 0; i < 20; ++i) {
    RawReply reply = Call(*device, RetrieveCall(id));
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string result = ElementText(reply.body, "result");
    results.push_back(result);
    if (result == "ALL_GET_COMPLETE")
      break;
    if (result != "SUCCESS")
      continue;
    EXPECT_EQ(ElementText(reply.body, "file_type"), "TIFF");
    EXPECT_EQ(ElementText(reply.body, "file_size"), "10000");
    auto chunk = DecodeBase64(ElementText(reply.body, "image_data"));
    ASSERT_TRUE(chunk.has_value()) << reply.body;
    sizes.push_back(chunk->size());
    image += *chunk;
  }
  EXPECT_EQ(results, (std::vector<std::string>{"IMAGE_CREATING_NOW", "IMAGE_CREATING_NOW", "SUCCESS",
                                               "SUCCESS", "SUCCESS", "SUCCESS", "ALL_GET_COMPLETE"}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 3000, 3000, 1000}));
  ImagePattern pattern;
  EXPECT_TRUE(image == pattern.Bytes(0, 10000)) << "the image differs from its pattern";

  Call(*device, MakeCall("zrscn", "close_session", "<zrscn:operation_id>" + id + "</zrscn:operation_id>"));
  EXPECT_EQ(ElementText(Call(*device, RetrieveCall(id)).body, "result"), "INVALID_OPERATION_ID_ERROR")
      << "a closed session is gone";
}

TEST(DeviceImage, ServesARealFileAsItIs) {
  std::string contents;
  for (int i = 0; i < 2500; ++i)
    contents += static_cast<char>((i * 7919) % 256);
  const std::string path = ::testing::TempDir() + "devicesim_served_page.bin";
  std::ofstream(path, std::ios::binary) << contents;
  auto device = StartDevice(R"({"image": {"file": ")" + path + R"(", "chunk_size": 1000}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  std::string image;
  for (int i = 0; i < 10; ++i) {
    RawReply reply = Call(*device, RetrieveCall(id));
    const std::string result = ElementText(reply.body, "result");
    if (result != "SUCCESS")
      break;
    EXPECT_EQ(ElementText(reply.body, "file_size"), "2500") << "the file's size is the image's";
    image += DecodeBase64(ElementText(reply.body, "image_data")).value_or("");
  }
  EXPECT_TRUE(image == contents) << "the served image differs from the file";
  std::remove(path.c_str());

  Scenario scenario;
  std::string error;
  EXPECT_FALSE(ParseScenario(R"({"image": {"file": "/no/such/page.jpg"}})", &scenario, &error));
  EXPECT_NE(error.find("image.file"), std::string::npos) << error;
}

TEST(DeviceImage, StartsOverWithEachJobAndStopsWhenCancelled) {
  auto device = StartDevice(R"({"image": {"size": 100, "chunk_size": 60, "pattern": "text:xyz"}})");
  ASSERT_TRUE(device);
  ImagePattern pattern;
  pattern.kind = ImagePattern::Kind::kText;
  pattern.text = "xyz";
  const std::string first_chunk = pattern.Bytes(0, 60);
  std::string id = StartScan(*device);
  EXPECT_EQ(DecodeBase64(ElementText(Call(*device, RetrieveCall(id)).body, "image_data")), first_chunk);
  Call(*device, MakeCall("zrscn", "cancel_scan", "<zrscn:operation_id>" + id + "</zrscn:operation_id>"));
  EXPECT_EQ(ElementText(Call(*device, RetrieveCall(id)).body, "result"), "JOB_CANCELED_ERROR");

  std::string again = StartScan(*device);
  EXPECT_EQ(DecodeBase64(ElementText(Call(*device, RetrieveCall(again)).body, "image_data")), first_chunk);
}

TEST(DeviceImage, CanBeSentAsMtomAttachments) {
  auto device = StartDevice(R"({"image": {"size": 5000, "chunk_size": 5000, "transfer": "mtom"}})");
  ASSERT_TRUE(device);
  std::string id = StartScan(*device);
  RawReply reply = Call(*device, RetrieveCall(id));
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.Header("Content-Type").find("multipart/related"), std::string::npos) << reply.head;
  EXPECT_NE(reply.body.find("xop:Include"), std::string::npos);
  EXPECT_NE(reply.body.find(ImagePattern{}.Bytes(0, 5000)), std::string::npos)
      << "the raw bytes travel as a MIME part";
}

}  // namespace
}  // namespace zr::devicesim
