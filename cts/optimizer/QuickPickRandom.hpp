// The process-wide random sequence of QuickPick: xorshift64 (13, 7, 17) from a fixed seed, continued across queries.
#pragma once

#include <cstdint>

namespace norda {

// The next number of the sequence; safe from any thread (each draw is one atomic step).
uint64_t nextQuickPickRandom();

}
