// The check of a percentile's fraction where the window operators receive it.
#pragma once

namespace norda {

// Raises 22003 unless fraction lies in [0, 1] (NaN does not).
void checkPercentileFraction(double fraction);

}
