// A FIFO planted where a reader expects a file: opening it for reading would wait for a writer
// that never comes. Each reader must refuse it at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "platform/image/image.h"
#include "platform/xml/xml_document.h"
#include "platform/zip/zip_archive.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(FileReaders, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
  testing::FreshMachineRoot root;
  struct Case {
    const char* reader;
    const char* name;
    std::function<bool(const std::filesystem::path&)> refuses;
  };
  const Case cases[] = {
      {"XML document (profile lists)", "SCANCONFIGLIST.xml",
       [](const std::filesystem::path& path) {
         std::unique_ptr<xml::Document> document = xml::Document::Create();
         return document && document->Load(path) == xml::LoadResult::kUnreadable;
       }},
      {"image", "preview.png",
       [](const std::filesystem::path& path) {
         Image image;
         return LoadImageFile(path.string(), &image) == ImageStatus::kCannotOpen;
       }},
      {"zip archive", "package.zip",
       [](const std::filesystem::path& path) {
         ZipStatus status = ZipStatus::kOk;
         return ZipArchive::OpenFile(path, &status) == nullptr && status == ZipStatus::kCannotOpen;
       }},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.reader);
    const std::filesystem::path fifo = root.path() / c.name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::future<bool> refused = std::async(std::launch::async, c.refuses, fifo);
    const bool answered = refused.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
      // Let the stuck reader go (it sees an empty file) so the test can end.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0)
        close(writer);
    }
    EXPECT_TRUE(answered) << "the reader waited on the FIFO";
    EXPECT_TRUE(refused.get()) << "a FIFO is no file to read";
  }
}

}  // namespace
}  // namespace zr
