#include "netscan/schema/attachment_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
#include "stdsoap2.h"

namespace zr::schema {

// Address space set aside for one attachment, of which the first `usable` bytes may be written.
struct AttachmentPlace {
  AttachmentPlace* next;  // the places made before
  char* start;
  size_t reserved;
  size_t usable;
};

namespace {

std::atomic<size_t> g_place_bytes{0};
std::atomic<size_t> g_moved_bytes{0};

size_t PageSize() {
  static const size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
  }();
  return size;
}

size_t WholePages(size_t bytes) {
  const size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

// The most a place is ever given: a message's bytes and a NUL.
size_t MostReserved() {
  return WholePages(kMaxMessageBytes + 1);
}

// The address space set aside for a place whose room takes `usable` bytes: twice that, so that a room
// that keeps doubling is moved every second time or so, and a place of a few bytes (an answer may
// carry dozens) sets aside a few pages, not what the largest message would need.
size_t ReservationFor(size_t usable) {
  return std::min(MostReserved(), 2 * usable);
}

// Sets aside `reserved` bytes of address space for `place`, keeping its usable pages and their bytes:
// the kernel moves the pages themselves, and not a byte is copied. False when there is no address
// space; the usable pages and their bytes then stay where they were.
bool Reserve(AttachmentPlace* place, size_t reserved) {
  if (place->usable == 0) {
    void* start = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED) {
      return false;
    }
    if (place->start != nullptr) {
      munmap(place->start, place->reserved);
    }
    place->start = static_cast<char*>(start);
    place->reserved = reserved;
  } else {
    // One mapping of one kind moves: the pages not usable yet go first.
    if (place->reserved > place->usable) {
      munmap(place->start + place->usable, place->reserved - place->usable);
      place->reserved = place->usable;
    }
    void* start = mremap(place->start, place->usable, reserved, MREMAP_MAYMOVE);
    if (start == MAP_FAILED) {
      return false;
    }
    place->start = static_cast<char*>(start);
    place->reserved = reserved;
    // The pages added came as the usable ones are; none is written before bytes arrive for it, so
    // this only keeps a write past the room from landing (a failure leaves them writable, unused).
    (void)mprotect(place->start + place->usable, reserved - place->usable, PROT_NONE);
  }
  // A chunk of an image fills its place within one answer: large pages cost it fewer faults, as they
  // do the image's own buffer. Only a hint.
  (void)madvise(place->start, place->reserved, MADV_HUGEPAGE);
  return true;
}

// Lets `place` hold `bytes`; no byte moves. Pages are made usable as the room grows, so that what a
// place holds stays what its room is, and no page is written before bytes arrive for it; the address
// space set aside grows with them.
bool GrowPlace(AttachmentPlace* place, size_t bytes) {
  if (bytes <= place->usable) {
    return true;
  }
  const size_t usable = WholePages(bytes);
  if (usable > MostReserved() || (usable > place->reserved && !Reserve(place, ReservationFor(usable))) ||
      mprotect(place->start + place->usable, usable - place->usable, PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  g_place_bytes.fetch_add(usable - place->usable, std::memory_order_relaxed);
  place->usable = usable;
  return true;
}

// A new place on `places` for an attachment of up to a message's bytes and its NUL, `bytes` of it
// usable; nullptr when there is no memory or address space.
AttachmentPlace* NewPlace(AttachmentPlace** places, size_t bytes) {
  auto* place = new (std::nothrow) AttachmentPlace{*places, nullptr, 0, 0};
  if (place == nullptr) {
    return nullptr;
  }
  *places = place;
  return GrowPlace(place, bytes) ? place : nullptr;  // listed either way: given back with the others
}

}  // namespace

bool MakeAttachmentRoom(soap* soap, AttachmentRoom* attachment, size_t room) {
  room = std::max(room, attachment->size);
  if (attachment->sink != nullptr) {
    if (auto* bytes = reinterpret_cast<char*>(attachment->sink->Reserve(room + 1))) {
      attachment->bytes = bytes;
      attachment->room = room;
      return true;
    }
  }
  if (attachment->place != nullptr) {
    if (!GrowPlace(attachment->place, room + 1)) {
      return false;
    }
    attachment->bytes = attachment->place->start;  // where its pages went
    attachment->room = room;
    return true;
  }
  char* bytes = nullptr;
  AttachmentPlace* place = nullptr;
  if (AttachmentPlace** places = AttachmentPlacesOf(soap); places != nullptr) {
    place = NewPlace(places, room + 1);
    if (place == nullptr) {
      return false;
    }
    bytes = place->start;
  } else if ((bytes = static_cast<char*>(soap_malloc(soap, room + 1))) == nullptr) {
    return false;
  }
  if (attachment->bytes != nullptr) {
    std::memcpy(bytes, attachment->bytes, attachment->size);
    g_moved_bytes.fetch_add(attachment->size, std::memory_order_relaxed);
    if (attachment->sink == nullptr) {
      soap_dealloc(soap, attachment->bytes);
    }
  }
  attachment->sink = nullptr;  // what comes later follows the bytes
  attachment->bytes = bytes;
  attachment->room = room;
  attachment->place = place;
  return true;
}

void FreeAttachmentPlaces(AttachmentPlace** places) {
  while (places != nullptr && *places != nullptr) {
    AttachmentPlace* place = *places;
    *places = place->next;
    if (place->start != nullptr) {
      munmap(place->start, place->reserved);
    }
    g_place_bytes.fetch_sub(place->usable, std::memory_order_relaxed);
    delete place;
  }
}

size_t AttachmentPlaceBytes() {
  return g_place_bytes.load(std::memory_order_relaxed);
}

size_t AttachmentBytesMoved() {
  return g_moved_bytes.load(std::memory_order_relaxed);
}

size_t AttachmentRoomFor(soap* soap, const AttachmentRoom& attachment, size_t need, size_t wanted) {
  wanted = std::max(wanted, need);
  if (attachment.sink != nullptr) {
    return wanted;
  }
  const size_t left = AttachmentSlackLeft(soap);
  // A room that could grow by only a little would grow again with every few bytes that come (and in
  // the context's memory, be copied each time).
  if (attachment.size > 0 && left < std::min(attachment.size, kAttachmentMargin / 4)) {
    return 0;
  }
  return need + std::min(wanted - need, left);
}

}  // namespace zr::schema
