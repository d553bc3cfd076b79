// The draws of substitution parameters apply to every query file, are the same for the same seed and vary
// with it.
#include "TpchQueryParameters.hpp"

#include "bench/tpch/SqlScript.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norda::tpch {
namespace {

TEST(TpchQueryParameters, EveryDrawAppliesToItsQueryAndDependsOnlyOnTheSeed) {
   std::vector<TpchQuery> queries = readQueries(defaultTpchFolder());
   for (int query = 1; query <= 22; ++query) {
      std::set<std::string> texts;
      for (uint64_t seed = 1; seed <= 300; ++seed) {
         try {
            std::string text = variantQuery(drawnParameters(query, seed, 0.01), queries).text;
            EXPECT_EQ(text, variantQuery(drawnParameters(query, seed, 0.01), queries).text) << "Q" << query << " seed " << seed;
            texts.insert(text);
         } catch (const RuntimeException& error) {
            ADD_FAILURE() << "Q" << query << " seed " << seed << ": " << error.getDebugStringRepresentation();
         }
      }
      // Q18's quantity, the narrowest domain, has four values.
      EXPECT_GE(texts.size(), 4u) << "Q" << query;
   }
}

TEST(TpchQueryParameters, FractionOfQ11FollowsTheScaleFactor) {
   std::vector<TpchQuery> queries = readQueries(defaultTpchFolder());
   EXPECT_NE(variantQuery(drawnParameters(11, 1, 0.01), queries).text.find("* 0.0100000000"), std::string::npos);
   EXPECT_NE(variantQuery(drawnParameters(11, 1, 1.0), queries).text.find("* 0.0001000000"), std::string::npos);
}

}
}
