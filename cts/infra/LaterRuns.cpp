// The thread's marks of compilations whose plans run later, and of their planning.
#include "cts/infra/LaterRuns.hpp"

namespace norda {

namespace {

thread_local unsigned compilations = 0;
thread_local unsigned plannings = 0;

}

LaterRuns::LaterRuns(bool active) noexcept : active(active) {
   if (active) ++compilations;
}

LaterRuns::~LaterRuns() {
   if (active) --compilations;
}

LaterRuns::Planning::Planning() noexcept { ++plannings; }

LaterRuns::Planning::~Planning() { --plannings; }

bool LaterRuns::compiling() noexcept { return compilations != 0; }

bool LaterRuns::planning() noexcept { return compilations != 0 && plannings != 0; }

}
