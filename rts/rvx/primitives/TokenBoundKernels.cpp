// The selections of tokens below a bound: the positions whose token is less than one 64-bit bound,
// which accelerators use to keep only tokens that address an entry of their heap.
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/primitives/Primitive.hpp"

#include <cstring>

namespace norda::rvx {

namespace {

template <uint64_t Width>
uint32_t tokensBelowKernel(uint32_t count, output_column out, input_column tokens, input_column bound, const uint32_t* selection) {
   if (tokens.width != Width || bound.width != 8 || out.count < count || tokens.count < count) brokenContract("sel lt");
   uint64_t limit;
   std::memcpy(&limit, bound.data, 8);
   // Unless both promise no nulls, the all-ones token and an all-ones bound drop the row as well.
   bool nullFree = (tokens.flags & notNullFlag) && (bound.flags & notNullFlag);
   constexpr uint64_t nullToken = Width == 8 ? ~0ull : (1ull << (8 * Width)) - 1;
   auto* positions = reinterpret_cast<uint32_t*>(out.data);
   uint32_t kept = 0;
   forEachRow(count, selection, [&](uint32_t p) {
      uint64_t token = loadLittleEndian(tokens.data + uint64_t(p) * Width, Width);
      positions[kept] = p;
      kept += token < limit && (nullFree || (token != nullToken && limit != ~0ull));
   });
   return kept;
}

const bool registered = [] {
   registerKernel<binary_kernel>(u"sel", u"lt", u"ulng", {{u"uchr", u"col"}, {u"oid", u"val"}}, &tokensBelowKernel<1>);
   registerKernel<binary_kernel>(u"sel", u"lt", u"ulng", {{u"usht", u"col"}, {u"oid", u"val"}}, &tokensBelowKernel<2>);
   registerKernel<binary_kernel>(u"sel", u"lt", u"ulng", {{u"ulng", u"col"}, {u"oid", u"val"}}, &tokensBelowKernel<4>);
   registerKernel<binary_kernel>(u"sel", u"lt", u"ulng", {{u"oid", u"col"}, {u"oid", u"val"}}, &tokensBelowKernel<8>);
   return true;
}();

}

}
