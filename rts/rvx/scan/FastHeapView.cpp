#include "rts/rvx/scan/FastHeapView.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

namespace norda::rvx {

FastHeapView::FastHeapView(const ValueHeap& heap) {
   const DataStream* stream = heap.GetStream().get();
   if (!stream || stream->GetSize() == 0) return;
   // Every entry a token may name is read straight from memory: the resident part must cover the stream.
   if (!stream->IsResident() || stream->GetPosition() != 0 || stream->GetResidentLength() < stream->GetSize())
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/rvx/scan/FastHeap", "A `FastHeap` object is no longer accessible."));
   bytes = stream->GetInput(0);
   length = stream->GetSize();
}

}
