// Whether the objects and texts a context read are still held by its memory.
#pragma once

struct soap;

namespace zr::schema {

// Ties `owner` (what keeps something for as long as the context's memory holds what it read, unique
// within the context) to that memory: TiedToAnswerMemory tells true from now until soap_destroy or
// soap_end frees it. False when there is no memory for the tie; the context's error stays as it was.
bool TieToAnswerMemory(soap* soap, const void* owner);

// Whether the tie of `owner` made last is still there: what the context read since stays with it.
bool TiedToAnswerMemory(const soap* soap, const void* owner);

}  // namespace zr::schema
