// Vector loops that keep the rows of whole dictionary codes (8, 16 or 32 bits) by a restriction's per-code
// verdicts (1 fails, 2 passes, 0 not known yet), over a range of rows or a listed selection. A loop decides steps of
// rows while every code of a step lies below the entries and has a verdict, and stops at the first step that does
// not: the row-by-row test takes that step, evaluating or reporting its codes, and the loop resumes after it.
#pragma once

#include "rts/datablock/BlockKernelFrame.hpp"

#include <cstdint>

namespace norda::datablock {

// The verdict map holds this many bytes past the entries, which the loops read as parts of four-byte words and
// never use.
constexpr uint32_t entryByteMapSlack = 3;

// A column's codes, one per row from codes on, and the verdicts of its entries.
struct VerdictCodes {
   const uint8_t* codes;
   const uint8_t* verdicts;
   uint32_t entries;
};

struct CodeVerdictLoops {
   // Decides the range rows from first on in steps while at least a step of the n rows is left; returns the rows
   // decided, and out advances past the rows kept. A step writes up to step places from out on, which a range's
   // room for a row per row examined allows.
   uint32_t (*range)(const VerdictCodes& codes, uint32_t first, uint32_t n, uint32_t*& out);
   // Decides the listed rows from i on in steps of 16 while at least 16 of the n rows are left, compressing those
   // kept to kept on; returns where it stopped. A row too near the codes' start to be read as a word's top also
   // stops it.
   uint32_t (*listed)(const VerdictCodes& codes, uint32_t* rows, uint32_t i, uint32_t n, uint32_t& kept);
   uint32_t step;
};

// The loops for codes of the width (8, 16 or 32) at the level, null below AVX2. At the top level 8-bit ranges look
// their verdicts up 64 at a time by byte permutes where the CPU has them (AVX-512 VBMI).
const CodeVerdictLoops* codeVerdictLoops(KernelCpuLevel level, unsigned bits);

}
