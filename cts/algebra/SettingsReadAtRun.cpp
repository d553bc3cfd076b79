// The thread's count of open marks of compilations whose settings are read at each run.
#include "cts/algebra/SettingsReadAtRun.hpp"

namespace norda::algebra {

namespace {

thread_local unsigned openMarks = 0;

}

SettingsReadAtRun::SettingsReadAtRun(bool active) noexcept : active(active) {
   if (active) ++openMarks;
}

SettingsReadAtRun::~SettingsReadAtRun() {
   if (active) --openMarks;
}

bool SettingsReadAtRun::isOpen() noexcept { return openMarks != 0; }

}
