// The place an attachment's bytes lie in outside a sink: it grows by moving its pages, not its bytes.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/tests/schema_test_support.h"

namespace zr::schema::testing {
namespace {

// Processor time this thread has spent, the kernel's work for it (page faults, remapping) included.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A place that grows past the address space it set aside has the kernel move its pages: the bytes it
// holds stay as they were, and not one is copied. A place that grew by copying its bytes into a new
// reservation read every answer alike, and paid at each such growth what writing all it held costs
// (a part of an image of hundreds of megabytes, copied again at every doubling). A place holding
// 32 MiB grows to three times that, past twice its room; the growth is timed against writing those
// 32 MiB into it, the fastest of three rounds each: moving the pages costs a small part of that, a
// copy as much or more. The place's own count of bytes moved stays as it was, and the bytes held are
// where the place now starts, the room beyond them writable.
TEST(AttachmentRoom, APlaceGrowsWithoutCopyingItsBytes) {
  constexpr size_t kHeld = 32 * 1024 * 1024;
  double writing = 1e9;
  double growing = 1e9;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TestContext ctx;
    AttachmentRoom room;
    ASSERT_TRUE(MakeAttachmentRoom(ctx.get(), &room, kHeld));
    ASSERT_NE(room.place, nullptr) << "the context keeps no places: the bytes went to its memory";
    double start = ThreadSeconds();
    std::memset(room.bytes, 'p', kHeld);
    writing = std::min(writing, ThreadSeconds() - start);
    room.bytes[0] = 'f';
    room.bytes[kHeld - 1] = 'l';
    room.size = kHeld;
    const size_t moved = AttachmentBytesMoved();
    start = ThreadSeconds();
    ASSERT_TRUE(MakeAttachmentRoom(ctx.get(), &room, 3 * kHeld));
    growing = std::min(growing, ThreadSeconds() - start);
    EXPECT_EQ(AttachmentBytesMoved(), moved);
    ASSERT_EQ(room.size, kHeld);
    EXPECT_EQ(room.bytes[0], 'f');
    EXPECT_EQ(room.bytes[kHeld - 1], 'l');
    EXPECT_TRUE(std::all_of(room.bytes + 1, room.bytes + kHeld - 1, [](char c) { return c == 'p'; }));
    room.bytes[3 * kHeld] = '\0';  // the room and its NUL are writable
    ReleaseAttachmentPlaces(ctx.get());
  }
  EXPECT_LE(4 * growing, writing) << "writing " << kHeld << " bytes took " << writing
                                  << " s, growing past them " << growing << " s";
}

}  // namespace
}  // namespace zr::schema::testing
