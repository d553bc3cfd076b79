// Measuring which share of a stored table's rows a scan's restrictions keep, on the table's sample.
#pragma once

#include "cts/algebra/Restriction.hpp"

#include <cstdint>
#include <vector>

namespace norda {
class Relation;
}

namespace norda::algebra {

// The fraction of the sample's tuples that satisfy every restriction, or -1.0 when none can be measured: no
// restrictions, no sample or an empty or malformed one, a "false" restriction, a bound that is not constant, or a
// lambda while sample_estimate_lambda is off. sampleCount becomes the sample's tuple count once the sample is read.
double estimateSelectivityFromSample(const Relation& relation, const std::vector<Restriction>& restrictions, uint64_t& sampleCount);

}
