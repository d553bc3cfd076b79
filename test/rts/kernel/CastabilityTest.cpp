// Which casts and comparisons analysis accepts, for every pair of type tags and modifier classes, against the
// reviewed list in castability.golden. A change to the accepted set shows here as a difference to review.
#include "rts/runtime/common/KernelCatalog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

// The printed name of a scalar tag.
const char* scalarName(unsigned tag) {
   static const char* const names[] = {"void",      "smallint",     "integer",      "bigint",   "numeric",     "double",    "char",       "varchar",
                                       "clob",      "bytea",        "date",         "time",     "timestamp",   "interval",  "bool",       "json",
                                       "unknown",   "oid",          "regproc",      "regprocedure", "regoper", "regoperator", "regclass", "regtype",
                                       "regconfig", "regdictionary", "aclitem",     "enum",     "row",         "uuid",      "char1",      "int2vector",
                                       "oidvector", "timestamptz",  "geography"};
   return names[tag / 2];
}

struct Sample {
   Type type;
   std::string name;
};

// The modifier classes that can select different kernels: scales and precisions of numeric, declared lengths of
// the strings, and the identity of an enumeration or a record type.
std::vector<Sample> modifierClasses(unsigned tag) {
   bool array = tag & 1;
   unsigned scalar = tag & ~1u;
   std::string base = scalarName(scalar);
   auto make = [&](uint32_t m1, uint16_t m2, const std::string& suffix) {
      return Sample{Type(static_cast<TypeTag>(tag), true, m1, m2), base + suffix + (array ? "[]" : "")};
   };
   switch (static_cast<TypeTag>(scalar)) {
      case TypeTag::Numeric: return {make(10, 2, "(10,2)"), make(18, 0, "(18,0)"), make(4, 4, "(4,4)")};
      case TypeTag::Char: return {make(1, 0, "(1)"), make(5, 0, "(5)")};
      case TypeTag::Varchar: return {make(0, 0, ""), make(5, 0, "(5)")};
      case TypeTag::Enum:
      case TypeTag::Struct: return {make(1, 0, "#1"), make(2, 0, "#2")};
      default: return {make(0, 0, "")};
   }
}

std::vector<Sample> allSamples() {
   std::vector<Sample> samples;
   for (unsigned tag = 0; tag < 70; ++tag)
      for (Sample& sample : modifierClasses(tag)) samples.push_back(std::move(sample));
   return samples;
}

std::string acceptedSets() {
   std::vector<Sample> samples = allSamples();
   std::ostringstream out;
   for (const char* what : {"cast", "compare"}) {
      for (const Sample& from : samples) {
         out << what << ' ' << from.name << ':';
         for (const Sample& to : samples) {
            bool accepted = what[1] == 'a' ? KernelCatalog::hasCast(from.type, to.type) : KernelCatalog::hasComparison(from.type, to.type);
            if (accepted) out << ' ' << to.name;
         }
         out << '\n';
      }
   }
   return out.str();
}

std::string goldenPath() {
   const char* root = std::getenv("NORDA_TEST_SOURCE_DIR");
   return std::string(root ? root : ".") + "/test/rts/kernel/castability.golden";
}

TEST(CastabilityTest, AcceptedPairsMatchTheReviewedList) {
   std::string actual = acceptedSets();
   // NORDA_WRITE_GOLDEN=1 rewrites the list after a reviewed change.
   if (std::getenv("NORDA_WRITE_GOLDEN")) std::ofstream(goldenPath()) << actual;
   std::ifstream file(goldenPath());
   ASSERT_TRUE(file) << "missing " << goldenPath();
   std::stringstream expected;
   expected << file.rdbuf();
   std::istringstream expectedLines(expected.str()), actualLines(actual);
   std::string want, got;
   while (true) {
      bool moreWanted = static_cast<bool>(std::getline(expectedLines, want));
      bool moreGot = static_cast<bool>(std::getline(actualLines, got));
      if (!moreWanted && !moreGot) break;
      EXPECT_EQ(moreWanted ? want : "(nothing)", moreGot ? got : "(nothing)");
   }
}

// The flags byte of a type never changes what is accepted.
TEST(CastabilityTest, NullabilityNeverSelects) {
   for (const Sample& from : allSamples())
      for (const Sample& to : allSamples()) {
         for (bool a : {false, true})
            for (bool b : {false, true}) {
               Type f = from.type.withNullable(a), t = to.type.withNullable(b);
               ASSERT_EQ(KernelCatalog::hasCast(f, t), KernelCatalog::hasCast(from.type, to.type)) << from.name << " " << to.name;
               ASSERT_EQ(KernelCatalog::hasComparison(f, t), KernelCatalog::hasComparison(from.type, to.type)) << from.name << " " << to.name;
            }
      }
}

}
}
