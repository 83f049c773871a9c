// The report's title block and the priority request of beast mode.
#pragma once

#include <cstdio>

#include "app/options.h"

namespace korvanex {

// Requests the high process priority class; true when granted.
bool raise_priority();

// Title, underline, mode line and priority line.
void print_title_block(std::FILE* out, const RunOptions& options);

}  // namespace korvanex
