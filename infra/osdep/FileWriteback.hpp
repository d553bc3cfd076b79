// Handing a file's written range to the device ahead of the sync that waits for it.
#pragma once

#include "infra/osdep/File.hpp"

#include <cstdint>

namespace norda {

// Starts writing the range's dirty pages to the device without waiting for them, so that a later
// flushData has less left to wait for. Only advice: a failure shows in that flush.
void startWriteback(const File& file, uint64_t offset, uint64_t length);

}
