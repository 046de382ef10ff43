// The place an attachment's bytes lie in outside a sink: it grows by moving its pages, not its bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/tests/schema_test_support.h"

namespace zr::schema::testing {
namespace {

// The page faults this thread has taken: each first touch of a page, the kernel's own copying of
// pages into place (as for MAP_POPULATE) included.
long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// A place that grows past the address space it set aside has the kernel move its pages: the bytes it
// holds stay as they were, not one is copied, and no page is touched. A place that grew by copying its
// bytes into a new reservation read every answer alike, and paid at each such growth what writing all
// it held costs (a part of an image of hundreds of megabytes, copied again at every doubling). A
// place holding 32 MiB grows to three times that, past twice its room: the growth faults in fewer
// pages than the bytes held fill even as huge pages of 2 MiB (a copy writes each of them; writing the
// bytes in the first place took hundreds of faults). The place's own count of bytes moved stays as it
// was, and the bytes held are where the place now starts, the room beyond them writable.
TEST(AttachmentRoom, APlaceGrowsWithoutCopyingItsBytes) {
  constexpr size_t kHeld = 32 * 1024 * 1024;
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  TestContext ctx;
  AttachmentRoom room;
  ASSERT_TRUE(MakeAttachmentRoom(ctx.get(), &room, kHeld));
  ASSERT_NE(room.place, nullptr) << "the context keeps no places: the bytes went to its memory";
  long faults = ThreadPageFaults();
  std::memset(room.bytes, 'p', kHeld);
  const long writing = ThreadPageFaults() - faults;
  room.bytes[0] = 'f';
  room.bytes[kHeld - 1] = 'l';
  room.size = kHeld;
  const size_t moved = AttachmentBytesMoved();
  faults = ThreadPageFaults();
  ASSERT_TRUE(MakeAttachmentRoom(ctx.get(), &room, 3 * kHeld));
  const long growing = ThreadPageFaults() - faults;
  EXPECT_LT(static_cast<size_t>(growing), kHeld / kHugePage)
      << "growing past " << kHeld << " bytes took " << growing << " page faults, writing them " << writing;
  EXPECT_EQ(AttachmentBytesMoved(), moved);
  ASSERT_EQ(room.size, kHeld);
  EXPECT_EQ(room.bytes[0], 'f');
  EXPECT_EQ(room.bytes[kHeld - 1], 'l');
  EXPECT_TRUE(std::all_of(room.bytes + 1, room.bytes + kHeld - 1, [](char c) { return c == 'p'; }));
  room.bytes[3 * kHeld] = '\0';  // the room and its NUL are writable
  ReleaseAttachmentPlaces(ctx.get());
}

}  // namespace
}  // namespace zr::schema::testing
