// Sets (or, with nullopt, unsets) an environment variable for one test and puts the old value back.
#pragma once

#include "platform/base/environment.h"

namespace zr::testing {

using ScopedEnvironment = zr::ScopedEnvironmentValue;

}  // namespace zr::testing
