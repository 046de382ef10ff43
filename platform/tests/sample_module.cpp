// A module with two exports and internal helpers that must stay hidden.
#include "platform/base/export.h"

namespace {
int Twice(int value) { return value * 2; }
}  // namespace

int internal_counter = 0;
int InternalHelper(int a) { return Twice(a) + internal_counter; }

ZR_EXPORT int SampleAdd(int a, int b) { return InternalHelper(a) / 2 + b; }
ZR_EXPORT const char* SampleName() { return "sample"; }
