// Tests of the spatial error codes: every kind of the spatial library's exceptions, the most derived one deciding.
#include "rts/rvx/data/SpatialErrors.hpp"

#include "spatial/SpatialExceptions.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace norda::rvx {
namespace {

TEST(SpatialErrors, CodesFollowTheMostDerivedKind) {
   struct Case {
      const char* name;
      // Each function throws its own type. The handler below catches the base by reference, which
      // keeps the thrown type, so the code can depend on it.
      std::function<void()> raise;
      int code;
   };
   const Case cases[] = {{"spatial cast", [] { throw SpatialCastException("cast"); }, 120001},
      {"geometry cast", [] { throw GeometryCastException("geometry"); }, 120002},
      {"geography cast", [] { throw GeographyCastException("geography"); }, 120003},
      {"deserialization", [] { throw SpatialDeserializationException("bytes"); }, 120004},
      {"serialization", [] { throw SpatialSerializationException("out"); }, 120000},
      {"plain", [] { throw SpatialException("other"); }, 120000}};
   for (const Case& c : cases) {
      try {
         c.raise();
         // Records the missing exception without ending the test, so the remaining kinds are still
         // checked.
         ADD_FAILURE() << c.name;
      } catch (const SpatialException& e) {
         // Serialization errors have no code of their own and share 120000 with the plain
         // exception.
         EXPECT_EQ(spatialErrorCode(e), c.code) << c.name;
      }
   }
}

TEST(SpatialErrors, TheSpatialErrorIsARuntimeErrorWithItsCode) {
   try {
      // An empty message must stay empty: the code does not get added to the text.
      throw RVX_SpatialException(120003, "");
   } catch (const RVX_RuntimeError& e) {
      EXPECT_EQ(e.getCode(), 120003);
      EXPECT_STREQ(e.what(), "");
   }
}

}
}
