#include "netscan/schema/answer_memory.h"

#include "stdsoap2.h"

namespace zr::schema {
namespace {

// Called by soap_destroy with the tie's entry in the context's class list, which it then frees. The
// entry's going is what tells: soap_end frees the list without a call.
int LetTheTieGo(soap* /*soap*/, soap_clist* /*entry*/) {
  return SOAP_OK;
}

}  // namespace

bool TieToAnswerMemory(soap* soap, const void* owner) {
  const int error = soap->error;
  const int alloced = soap->alloced;  // the runtime's note of what it allocated last, for its readers
  soap_clist* entry = soap_link(soap, 0, -1, LetTheTieGo);
  soap->error = error;
  soap->alloced = alloced;
  if (entry == nullptr) {
    return false;
  }
  entry->ptr = const_cast<void*>(owner);  // never deleted through it
  return true;
}

bool TiedToAnswerMemory(const soap* soap, const void* owner) {
  for (const soap_clist* entry = soap->clist; entry != nullptr; entry = entry->next) {
    if (entry->ptr == owner && entry->fdelete == LetTheTieGo) {
      return true;
    }
  }
  return false;
}

}  // namespace zr::schema
