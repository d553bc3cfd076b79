// Name and value lookups in enumeration tables.
#include "infra/util/EnumMapper.hpp"

#include <cstring>

namespace norda {

int32_t EnumMapper::valueOf(const char* name) const {
   // The name and each entry name visited must be non-null, since strcmp reads both; an empty
   // table skips the loop and yields noValue.
   for (const Entry* e = first; e != last; ++e)
      if (std::strcmp(e->name, name) == 0) return e->value;
   return noValue;
}

const char* EnumMapper::nameOf(int32_t value) const {
   for (const Entry* e = first; e != last; ++e)
      if (e->value == value) return e->name;
   return "";
}

}
