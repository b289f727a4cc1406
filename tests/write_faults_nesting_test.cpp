// SPDX-License-Identifier: MIT
#include "write_faults.h"

namespace tavo {
namespace {

} // namespace
} // namespace tavo
