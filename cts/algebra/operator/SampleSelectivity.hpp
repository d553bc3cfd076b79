// Measuring which share of a stored table's rows a scan's restrictions keep, on the table's sample.
#pragma once

#include "cts/algebra/Restriction.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"

#include <cstdint>
#include <vector>

namespace norda {
class Relation;
}

namespace norda::algebra {

// Where a table's sample comes from: whether a program version that wrote untrustworthy samples created or last
// changed the database (Sampling::isSamplePotentiallyCorrupt), and the database's storage, which a warning names.
struct SampleSource {
   bool potentiallyCorrupt = false;
   StorageIdentifier storage;
};

// The fraction of the sample's tuples that satisfy every restriction, or -1.0 when none can be measured: no
// restrictions, no sample or an empty or malformed one, a "false" restriction, a bound that is not constant, a
// lambda while sample_estimate_lambda is off, or a lambda on a string column whose sampled strings are not valid
// UTF-8 in a sample that may be corrupt (logged as "sample-corrupt-utf8-column"). sampleCount becomes the sample's
// tuple count once the sample is read.
double estimateSelectivityFromSample(const Relation& relation, const std::vector<Restriction>& restrictions, uint64_t& sampleCount,
                                     const SampleSource& source = {});

}
