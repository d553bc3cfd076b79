// The process-wide counter of execution-input tags.
#include "rts/runtime/session/ExecutionInputTag.hpp"

#include <atomic>

namespace norda {

namespace {
// Constant-initialised, so components may take tags while other units are still initialised.
constinit std::atomic<uint32_t> nextTag{0};
}

uint32_t createExecutionInputTag() { return nextTag.fetch_add(1, std::memory_order_relaxed); }

}
