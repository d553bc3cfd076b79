// The check of a percentile's fraction, with the message the analysis of a constant fraction gives.
#include "rts/operator/PercentileFraction.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void checkPercentileFraction(double fraction) {
   if (fraction >= 0 && fraction <= 1) return;
   throw RuntimeException(makeSqlstate("22003"), LocalizedString("rts/operator/PercentileFraction", "percentile value {0} is not between 0 and 1",
                                                                 percentileFractionText(fraction)));
}

}
