// The JSON form of scan restrictions.
#include "cts/algebra/Restriction.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <string>

namespace norda::algebra {

namespace {

// The numbers are the values of Restriction::Mode, which io casts to and from directly, so both
// lists have to change together: "(]" is 8, LeftOpen, and excludes only the lower bound.
constexpr EnumMapper::Entry modeNames[] = {{"false", 0}, {"=", 1}, {"is", 2}, {"<", 3}, {"<=", 4}, {">", 5}, {">=", 6}, {"[]", 7}, {"(]", 8}, {"[)", 9}, {"()", 10}, {"lambda", 11}};
constexpr EnumMapper modeMapper(modeNames);

}

// These members are defined here because the header only declares Expression, while destroying a
// unique_ptr to it needs the complete type.
Restriction::Restriction() = default;
Restriction::Restriction(Restriction&&) noexcept = default;
Restriction& Restriction::operator=(Restriction&&) noexcept = default;
Restriction::~Restriction() = default;

void Restriction::io(json::IO& io) {
   if (io.isReading()) {
      io.expectObject();
      // The index is read as a signed 64-bit number so that the range check sees a bad one: -1
      // cast straight to uint32_t would pass as noAttribute.
      int64_t index = 0;
      io.field("attribute", index, json::Required);
      if (index < 0 || index > int64_t(noAttribute)) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "invalid restriction attribute {0}", std::to_string(index)));
      attribute = static_cast<uint32_t>(index);
      std::string name;
      io.field("mode", name, json::Required);
      int32_t code = modeMapper.valueOf(name.c_str());
      // An unknown name has to be caught before the cast, which would make an invalid Mode of it.
      if (code == EnumMapper::noValue) throw JSONException(LocalizedString("norda/infra/util/JSONMapping", "unknown enum value '{0}'", name));
      mode = static_cast<Mode>(code);
      collate = nullptr;
      io.field("collate", collate, json::Optional);
      // The mode is known by now and decides which operands must follow.
      if (mode != Mode::False) io.field("value", value, json::Required);
      if (isRange() || mode == Mode::Lambda) io.field("value2", value2, json::Required);
      return;
   }
   auto& writer = io.getWriter();
   auto state = writer.beginObject(JSONWriter::Style::SingleLine);
   const int64_t index = attribute;
   io.field("attribute", index);
   writer.objectEntry("mode");
   writer.stringValue(modeMapper.nameOf(static_cast<int32_t>(mode)));
   if (collate) io.field("collate", collate);
   if (mode != Mode::False) io.field("value", value);
   if (isRange() || mode == Mode::Lambda) io.field("value2", value2);
   writer.endObject(state);
}

}
