// Values of the operating system's random source, for seeds that must differ from run to run.
#pragma once

#include <cstdint>

namespace norda {

// A 32-bit value of the system's random source; std::out_of_range "invalid random_device value" when the
// source cannot be read.
uint32_t randomDeviceValue();

}
