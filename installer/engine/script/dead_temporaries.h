// The engine sweeps the temporaries of interrupted writes with the common library's sweeper.
#pragma once

#include "installer/common/dead_temporaries.h"
