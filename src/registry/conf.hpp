// The handle record, under the name the modules above the registry include;
// it lives in common/, where the save path, below the registry, sees it too.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/conf.hpp"
