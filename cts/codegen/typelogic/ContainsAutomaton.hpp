// The substring automaton that decides many contains tests of one string in a single scan: its parts (the strings
// looked for) in a trie with failure and dictionary links, and the counters of the terms that need several parts,
// laid out as the flat array of 32-bit words the run-time scanners read (rts/runtime/string/StringContainsAny.cpp), and
// the symbol count of every part. The symbols are bytes or collation elements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::codegen {

// A term holds when every one of its strings occurs in the scanned text.
using ContainsTerms = std::vector<std::vector<std::string>>;

// The parts met so far, numbered in order of first appearance.
struct ContainsParts {
   std::vector<std::vector<uint32_t>> symbols;
   std::map<std::vector<uint32_t>, uint32_t> numbers;
};

// The number of the part (its symbols under the collator), interned when new.
uint32_t internContainsPart(ContainsParts& parts, const std::string& text, const Collator* collator);

// Fills words with the automaton of the terms. With matchAny the scanner only needs to know whether some term
// holds, so terms implied by others are dropped; without it every term keeps its number (its position) and is
// counted. Strings are compared as bytes, or under a collator below the byte-wise strength as collation elements
// (the labels are the elements of the strings, which the scanners find only where a character ends). An empty
// string is found in every text, and a term of nothing but empty strings holds for every text.
void buildContainsAutomaton(std::vector<uint32_t>& words, const ContainsTerms& terms, const Collator* collator, bool matchAny);

}
