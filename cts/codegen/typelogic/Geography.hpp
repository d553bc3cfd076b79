// The logic of the type geography: its cast from well-known text, its cast into the string types, its
// comparison and its functions (winding order, buffers, distance, concatenation, points and lines), each a
// call of the geography run time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <optional>
#include <span>
#include <string>

namespace norda::codegen {

class Geography final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of geography; the unit's static initialiser calls it
   // before main.
   static void initialize();
   // The cast of a geography into the string types: its well-known text.
   static const CastLogic& textCast();
   // The factor a constant unit of geo_buffer (into meters) or geo_distance (from meters) stands for; none for
   // another function or a unit the run time's table does not know, which is then read at run time and raises there.
   static std::optional<double> constantUnitFactor(uint32_t functionId, const std::string& unit);
   // geo_buffer or geo_distance with the unit's factor folded in: the arguments are the geographies, or the
   // geography and the radius, and the constant unit, which is not read.
   static Value emitWithUnitFactor(CodeGen& codegen, uint32_t functionId, std::span<const Value> arguments, double factor);

   private:
   using TypeLogic::TypeLogic;
};

}
