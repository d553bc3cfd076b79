// A resolved collation: its canonical name and comparison strength (4 compares bytes).
#pragma once

#include <cstdint>
#include <string>

namespace norda {

struct Collator {
   static constexpr int32_t byteWiseStrength = 4;

   std::string name;
   int32_t strength = byteWiseStrength;
};

}
