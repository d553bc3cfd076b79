// The text members of the extract scan kernel family: tokens of 1, 2, 4 or 8 bytes naming length-prefixed entries
// (prefixes of 1, 2, 4 or 8 bytes) of a string heap, read in place from the resident heap or through the heap's
// lookup, nullable or not, each entry made into the value of its conversion: the string itself (trimmed of trailing
// spaces for character(n)) referenced in place or copied, UTF-16 text converted to UTF-8, or the text read as
// character(1) or interval. One kernel set per form, chosen when the column is set up.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <optional>

namespace norda::rvx {

class ValueHeap;

struct HeapStringForm {
   HeapConversion conversion = HeapConversion::Copied;
   // FastHeap: entries read in place from the resident heap; SlowHeap: through the heap's lookup.
   AccessPath path = AccessPath::SlowHeap;
   // Bytes of an entry's length prefix; read on the in-place path only.
   uint32_t prefixWidth = 1;
   uint32_t tokenWidth = 1;
   bool nullable = true;

   bool operator==(const HeapStringForm&) const = default;
};

// The form a text member reads over its heap: in place only while rvx_fast_heap chose it and the heap is resident as
// a whole, else through the lookup, where every conversion copies what it hands on. None for the other families.
std::optional<HeapStringForm> heapStringFormOf(const KernelMember& member, const ValueHeap& heap);

// Whether the heap's stream is resident from its first byte to its last (an empty heap is).
bool heapResidentWhole(const ValueHeap& heap);

// The kernel set of a form; null for a form the family does not hold. A token that names no whole entry is NULL,
// or in a column without nulls XX001 naming the file and the column. UTF-8 text is validated (22021) or, where the
// input says so, corrected; UTF-16 text is converted, its lone surrogates refused (22P02) or corrected, U+0000
// refused (22021); a string past the longest value is 54000.
const KernelSet* heapStringKernelSet(const HeapStringForm& form);

}
