// Test support for tests that run into memory limits. A refused charge is retried for about a second by
// default, so that memory other threads release meanwhile can still make room; a test whose refusal is the
// point gives up at the first attempt instead.
#pragma once

#include "infra/util/MemoryTracker.hpp"
#include "test/infra/util/LogTestSupport.hpp"

namespace norda::test {

class ImmediateMemoryRefusals {
   ScopedSetting<unsigned> attempts{memoryChargeAttempts, 1};
};

}
