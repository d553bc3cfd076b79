// Tags under which statements hand values to the code they run: numbers taken from one
// process-wide counter, once per component during static initialisation.
#pragma once

#include <cstdint>

namespace norda {

// The next unused tag; the first is 0.
uint32_t createExecutionInputTag();

}
