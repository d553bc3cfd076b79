// Build-time tool: reads the collation elements of every code point, expansion and contraction of the root
// order and of each locale's tailoring from the installed ICU and writes them as the C++ source of the
// compiled-in collation tables. The tables are a stored order (indexes and dictionaries depend on it), so the
// tool refuses any ICU release but the one the tables are named after.
//
//    norda_collation_table_generator <output .cpp>
//
// Elements are ICU's 32-bit halves of its 64-bit weights: primary bits 31-16, secondary 15-8, tertiary 7-0
// with the case bits in 0xC0; a continuation half keeps its 0xC0 marker (no case bits are both set), which the
// element iterator removes, so that script reordering moves only the lead bytes of primaries. ICU's weights
// are prefix-free byte strings, so comparing the halves level by level orders as ICU's sort keys do.
//
// A locale whose order puts some scripts first gets the lead-byte permutation of its reordering: for every
// lead byte the lead it moves to, or, where ICU splits a lead byte between scripts, ranges of 16-bit
// primary prefixes with their new lead, found by comparing each character's lead byte with the first byte
// of its sort key under the reordered root order.
//
// Every locale gets an ASCII weight table: for each byte whose character is one element with a primary weight,
// the rank of that primary in the locale's order, the two cases of a letter sharing one; 0 for the others.
// A character that starts contractions only with non-ASCII characters (c with a combining caron in cs) has the
// rank of its element alone with the top bit set: it holds where an ASCII character or the end follows.
// Comparisons settle ASCII text with the table before making elements.
//
// The collated hashes read folding tables, one per locale and strength: what each character contributes to the
// hashed byte stream. That stream is the code of the text's element stream under the strength's mask (before
// script reordering, which moves primaries one-to-one): an element of a printable ASCII character of the root
// is that byte (lower case for the case-insensitive strengths), any other one a lead byte 0x02 to 0x06 and 1 to
// 5 bytes of 7 bits with the top bit set. A character's fold is the code of its elements; contraction starters
// cannot be folded (the hash codes the elements from there), nor the characters of blocks from U+3000 on but the
// fullwidth forms, whose folds would cost more space than they save time.
#include "rts/runtime/locale/CollationVersion.hpp"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

#if U_ICU_VERSION_MAJOR_NUM != 72
#error "The compiled collation tables are those of ICU 72; another release orders differently."
#endif

constexpr uint32_t blockCount = 0x2200;
constexpr uint32_t noBlock = 0xFFFFFFFF;
constexpr uint32_t referenceMark = 0xFF;

struct CollatorCloser {
   void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collation = std::unique_ptr<UCollator, CollatorCloser>;

struct SetCloser {
   void operator()(USet* set) const { uset_close(set); }
};
using Set = std::unique_ptr<USet, SetCloser>;

void check(UErrorCode status, const char* what) {
   if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

std::u16string utf16(const std::vector<UChar32>& codePoints) {
   std::u16string text;
   for (UChar32 c : codePoints) {
      if (c > 0xFFFF) {
         text += static_cast<char16_t>(U16_LEAD(c));
         text += static_cast<char16_t>(U16_TRAIL(c));
      } else {
         text += static_cast<char16_t>(c);
      }
   }
   return text;
}

// The engine's elements of a text: ICU's halves, continuation markers removed, ignorable halves dropped.
std::vector<uint32_t> elementsOf(const UCollator* collator, const std::vector<UChar32>& codePoints) {
   UErrorCode status = U_ZERO_ERROR;
   const std::u16string text = utf16(codePoints);
   UCollationElements* iterator = ucol_openElements(collator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
   check(status, "ucol_openElements");
   std::vector<uint32_t> elements;
   for (int32_t ce; (ce = ucol_next(iterator, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
      const uint32_t element = static_cast<uint32_t>(ce);
      if ((element & 0xFF) == referenceMark) throw std::runtime_error("an element reads as a reference");
      if (element) elements.push_back(element);
   }
   ucol_closeElements(iterator);
   check(status, "ucol_next");
   return elements;
}

// A code point worth an entry: assigned, or private use of the basic plane. Blocks without one are left out
// of the tables, and their characters produce no elements.
bool listed(UChar32 c) {
   if (U_IS_SURROGATE(c)) return false;
   if (c >= 0xE000 && c < 0xF900) return true;
   return u_charType(c) != U_UNASSIGNED;
}

class TableWriter {
   public:
   // The data array starts with the block index of the root (one entry per block), so that index offset 0
   // is the root's.
   TableWriter() : data(blockCount, noBlock) {}

   // The entry of a character producing these elements: itself, nothing, or a reference to an expansion.
   uint32_t entryOf(const std::vector<uint32_t>& elements) {
      notePrimaries(elements);
      if (elements.size() == 1) return elements[0];
      if (elements.empty()) return 0;
      return intern(elements, [&] {
         std::vector<uint32_t> record{static_cast<uint32_t>(elements.size())};
         record.insert(record.end(), elements.begin(), elements.end());
         return record;
      });
   }

   // A contraction node: pairs (code point, entry) sorted by code point, then the defaults.
   uint32_t contractionOf(const std::vector<std::pair<UChar32, uint32_t>>& pairs, const std::vector<uint32_t>& defaults) {
      notePrimaries(defaults);
      std::vector<uint32_t> record{static_cast<uint32_t>(pairs.size() << 16 | defaults.size())};
      for (const auto& [codePoint, entry] : pairs) {
         record.push_back(static_cast<uint32_t>(codePoint));
         record.push_back(entry);
      }
      record.insert(record.end(), defaults.begin(), defaults.end());
      return intern(record, [&] { return record; });
   }

   uint32_t addBlock(const std::vector<uint32_t>& entries) {
      auto found = blocks.find(entries);
      if (found != blocks.end()) return found->second;
      const uint32_t start = static_cast<uint32_t>(data.size());
      data.insert(data.end(), entries.begin(), entries.end());
      blocks.emplace(entries, start);
      return start;
   }

   uint32_t addIndex(const std::vector<uint32_t>& index) {
      const uint32_t start = static_cast<uint32_t>(data.size());
      data.insert(data.end(), index.begin(), index.end());
      return start;
   }

   std::vector<uint32_t> data;
   // The 16-bit primary prefixes of the elements since the set was last cleared.
   std::set<uint32_t> primaries;

   private:
   void notePrimaries(const std::vector<uint32_t>& elements) {
      for (uint32_t element : elements)
         if (element > 0xFFFF && (element & 0xC0) != 0xC0) primaries.insert(element >> 16);
   }

   template <typename Make>
   uint32_t intern(const std::vector<uint32_t>& key, Make make) {
      auto found = records.find(key);
      if (found != records.end()) return found->second;
      const uint32_t start = static_cast<uint32_t>(data.size());
      if (start >= (1u << 24)) throw std::runtime_error("the collation data outgrow 24-bit references");
      std::vector<uint32_t> record = make();
      data.insert(data.end(), record.begin(), record.end());
      const uint32_t reference = start << 8 | referenceMark;
      records.emplace(key, reference);
      return reference;
   }

   std::map<std::vector<uint32_t>, uint32_t> records;
   std::map<std::vector<uint32_t>, uint32_t> blocks;
};

// The contractions of one collator, as a tree per starting code point.
struct ContractionNode {
   std::map<UChar32, ContractionNode> next;
   bool complete = false;
};

std::vector<UChar32> codePointsOf(const UChar* text, int32_t length) {
   std::vector<UChar32> codePoints;
   for (int32_t i = 0; i < length;) {
      UChar32 c;
      U16_NEXT(text, i, length, c);
      codePoints.push_back(c);
   }
   return codePoints;
}

// Visits each range of code points of a set (first, last) and each string of it (its code points).
template <typename Ranges, typename Strings>
void forEachItem(const USet* set, Ranges ranges, Strings strings) {
   const int32_t items = uset_getItemCount(set);
   for (int32_t item = 0; item < items; ++item) {
      UChar text[64];
      UChar32 first, last;
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, item, &first, &last, text, 64, &status);
      check(status, "uset_getItem");
      if (length == 0) ranges(first, last);
      else strings(codePointsOf(text, length));
   }
}

std::map<UChar32, ContractionNode> contractionsOf(const UCollator* collator) {
   UErrorCode status = U_ZERO_ERROR;
   Set contractions(uset_openEmpty());
   ucol_getContractionsAndExpansions(collator, contractions.get(), nullptr, false, &status);
   check(status, "ucol_getContractionsAndExpansions");
   std::map<UChar32, ContractionNode> starters;
   forEachItem(contractions.get(), [](UChar32, UChar32) {}, [&](const std::vector<UChar32>& codePoints) {
      if (codePoints.size() < 2) return;
      ContractionNode* node = &starters[codePoints[0]];
      for (size_t i = 1; i < codePoints.size(); ++i) node = &node->next[codePoints[i]];
      node->complete = true;
   });
   return starters;
}

// The entry of the node reached by the text so far: a contraction record, or the text's own elements.
uint32_t nodeEntry(TableWriter& writer, const UCollator* collator, std::vector<UChar32>& text, const ContractionNode& node, bool withDefaults) {
   const std::vector<uint32_t> own = withDefaults ? elementsOf(collator, text) : std::vector<uint32_t>();
   if (node.next.empty()) return writer.entryOf(own);
   std::vector<std::pair<UChar32, uint32_t>> pairs;
   for (const auto& [codePoint, child] : node.next) {
      text.push_back(codePoint);
      pairs.emplace_back(codePoint, nodeEntry(writer, collator, text, child, child.complete));
      text.pop_back();
   }
   return writer.contractionOf(pairs, own);
}

uint32_t characterEntry(TableWriter& writer, const UCollator* collator, const std::map<UChar32, ContractionNode>& contractions, UChar32 c) {
   std::vector<UChar32> text{c};
   auto found = contractions.find(c);
   if (found == contractions.end()) return writer.entryOf(elementsOf(collator, text));
   return nodeEntry(writer, collator, text, found->second, true);
}

bool isContinuation(uint32_t element) { return (element & 0xC0) == 0xC0; }

struct LocaleRecord {
   std::string name;
   uint32_t firstBlock = 0, blocks = 0, offset = 0;
   uint32_t caseVariant = 0;
   bool upperFirst = false, frenchSecondary = false;
   // The number of the locale's script reordering, or -1 for the root's script order.
   int32_t reordering = -1;
   // 1 when ASCII text may be compared a word at a time (see asciiContextOf), else 0.
   uint32_t asciiContext = 0;
   // The entries of the code points below 0x80.
   std::vector<uint32_t> asciiEntries;
   // Where the locale's ASCII weight table starts.
   uint32_t asciiTable = 0;
   // Per strength: the locale's own fold index range, the root's index, the offset of the ASCII element codes, and whether
   // printable ASCII folds to itself.
   uint32_t foldFirst[4] = {}, foldBlocks[4] = {}, foldOffset[4] = {}, foldRoot[4] = {}, foldAscii[4] = {};
   uint32_t rawAscii = 0;
   // The script order moves two primaries onto one: the hashes code the reordered elements of the whole text.
   bool hashesReordered = false;
};

// Whether the root's printable ASCII characters allow comparing ASCII words as bytes: each is a single
// element, and two share a primary weight only as the two cases of a letter. (Words with control characters
// are compared by elements.)
bool rootAsciiIsPlain(const std::vector<uint32_t>& rootEntries) {
   std::map<uint32_t, UChar32> primaries;
   for (UChar32 c = 0x20; c < 0x7F; ++c) {
      const uint32_t entry = rootEntries[c];
      if (entry <= 0xFFFF || (entry & 0xFF) == referenceMark || isContinuation(entry)) return false;
      const UChar32 folded = c >= 'A' && c <= 'Z' ? c + 0x20 : c;
      auto [known, added] = primaries.emplace(entry >> 16, folded);
      if (!added && known->second != folded) return false;
   }
   return true;
}

// How many bytes before a non-ASCII byte the element comparison of word-wise compared ASCII text starts: 1,
// the character that a combining mark may belong to, when the locale gives no ASCII character another entry
// than the root's (no contraction starts with one, as those of cs, da or sv do); 0 when ASCII text must be
// compared by elements.
uint32_t asciiContextOf(bool rootPlain, const std::vector<uint32_t>& rootEntries, const std::map<uint32_t, std::vector<uint32_t>>& changedBlocks) {
   if (!rootPlain) return 0;
   auto first = changedBlocks.find(0);
   if (first == changedBlocks.end()) return 1;
   for (UChar32 c = 0; c < 0x80; ++c)
      if (first->second[c] != rootEntries[c]) return 0;
   return 1;
}

// The lead-byte permutation of one script reordering: the new lead of each lead byte (0 where the byte is
// split), and for the split bytes the ranges (16-bit primary prefix << 8 | new lead), ascending.
struct Reordering {
   uint8_t leads[256];
   std::vector<uint32_t> ranges;
};

// The locale's script order, without its reordering: the tables hold the root's script order, and the
// reordering is applied to the elements as they are read.
Collation openCollation(const char* name, std::vector<int32_t>& reorderCodes) {
   UErrorCode status = U_ZERO_ERROR;
   Collation collation(ucol_open(name, &status));
   check(status, "ucol_open");
   int32_t codes[64];
   const int32_t count = ucol_getReorderCodes(collation.get(), codes, 64, &status);
   check(status, "ucol_getReorderCodes");
   reorderCodes.assign(codes, codes + count);
   const int32_t none = UCOL_REORDER_CODE_NONE;
   ucol_setReorderCodes(collation.get(), &none, 1, &status);
   check(status, "ucol_setReorderCodes");
   return collation;
}

// Per lead byte of the unreordered order: the new lead byte of each 16-bit primary prefix met.
using LeadSamples = std::map<uint32_t, std::map<uint32_t, uint32_t>>;

// Notes where a character's first element moves: to the first byte of its sort key under the reordered order.
void sample(LeadSamples& samples, const UCollator* reordered, UChar32 c, uint32_t element) {
   if (element <= 0xFFFF || isContinuation(element)) return;
   const std::u16string text = utf16({c});
   uint8_t key[64];
   ucol_getSortKey(reordered, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), key, sizeof key);
   auto [known, added] = samples[element >> 24].emplace(element >> 16, key[0]);
   if (!added && known->second != key[0]) throw std::runtime_error("one primary prefix moves to two lead bytes");
}

// Where the reorder codes move the root's characters.
LeadSamples rootSamplesOf(const std::vector<int32_t>& codes, const std::vector<uint32_t>& rootEntries, const UCollator* root) {
   UErrorCode status = U_ZERO_ERROR;
   Collation reordered(ucol_open("", &status));
   check(status, "ucol_open");
   ucol_setReorderCodes(reordered.get(), codes.data(), static_cast<int32_t>(codes.size()), &status);
   check(status, "ucol_setReorderCodes");
   LeadSamples samples;
   for (UChar32 c = 0; c < static_cast<UChar32>(rootEntries.size()); ++c) {
      if (!listed(c)) continue;
      uint32_t entry = rootEntries[c];
      if ((entry & 0xFF) == referenceMark) {
         const std::vector<uint32_t> elements = elementsOf(root, {c});
         entry = elements.empty() ? 0 : elements[0];
      }
      sample(samples, reordered.get(), c, entry);
   }
   return samples;
}

// Adds where the locale's own order moves its tailored characters, whose primaries may lie in lead bytes the
// root does not use.
void addTailoredSamples(LeadSamples& samples, const std::string& name, const UCollator* unreordered, const std::set<UChar32>& tailored) {
   UErrorCode status = U_ZERO_ERROR;
   Collation reordered(ucol_open(name.c_str(), &status));
   check(status, "ucol_open");
   for (UChar32 c : tailored) {
      if (U_IS_SURROGATE(c)) continue;
      const std::vector<uint32_t> elements = elementsOf(unreordered, {c});
      if (!elements.empty()) sample(samples, reordered.get(), c, elements[0]);
   }
}

// The lead-byte permutation the samples show: a lead byte whose prefixes all move alike moves as a whole, a
// split one by ranges.
Reordering permutationOf(const LeadSamples& samples) {
   Reordering result;
   for (uint32_t lead = 0; lead < 256; ++lead) result.leads[lead] = static_cast<uint8_t>(lead);
   for (const auto& [lead, prefixes] : samples) {
      std::set<uint32_t> targets;
      for (const auto& [prefix, target] : prefixes) targets.insert(target);
      if (targets.size() == 1) {
         result.leads[lead] = static_cast<uint8_t>(*targets.begin());
         continue;
      }
      result.leads[lead] = 0;
      uint32_t previous = 0;
      for (const auto& [prefix, target] : prefixes) {
         if (target == previous) continue;
         // The first range of a split byte starts with the byte, so that every prefix of it finds one.
         const uint32_t start = previous ? prefix : lead << 8;
         result.ranges.push_back(start << 8 | target);
         previous = target;
      }
   }
   return result;
}

bool operator==(const Reordering& left, const Reordering& right) {
   return std::equal(left.leads, left.leads + 256, right.leads) && left.ranges == right.ranges;
}

// The ASCII weight table of a locale (see the top of the file), ranked by the locale's own order, script
// reordering included.
std::vector<uint8_t> asciiWeightsOf(const std::string& name, const std::vector<uint32_t>& entries, const std::vector<uint32_t>& data) {
   UErrorCode status = U_ZERO_ERROR;
   Collation collation(ucol_open(name.c_str(), &status));
   check(status, "ucol_open");
   ucol_setStrength(collation.get(), UCOL_PRIMARY);
   auto isPlain = [](uint32_t element) { return element > 0xFFFF && (element & 0xFF) != referenceMark && !isContinuation(element); };
   std::vector<UChar> known;
   std::set<UChar> beforeAscii;
   for (UChar c = 0; c < 0x80; ++c) {
      const uint32_t entry = entries[c];
      if (isPlain(entry)) {
         known.push_back(c);
         continue;
      }
      if ((entry & 0xFF) != referenceMark) continue;
      // A contraction whose continuations are all beyond ASCII and whose character alone is one element.
      const uint32_t record = entry >> 8, pairs = data[record] >> 16, defaults = data[record] & 0xFFFF;
      bool asciiContinues = false;
      for (uint32_t p = 0; p < pairs; ++p) asciiContinues = asciiContinues || data[record + 1 + 2 * p] < 0x80;
      if (pairs && !asciiContinues && defaults == 1 && isPlain(data[record + 1 + 2 * pairs])) {
         known.push_back(c);
         beforeAscii.insert(c);
      }
   }
   auto order = [&](UChar left, UChar right) { return ucol_strcoll(collation.get(), &left, 1, &right, 1); };
   std::stable_sort(known.begin(), known.end(), [&](UChar left, UChar right) { return order(left, right) == UCOL_LESS; });
   std::vector<uint8_t> weights(0x80, 0);
   uint32_t rank = 0;
   for (size_t i = 0; i < known.size(); ++i) {
      if (i == 0 || order(known[i - 1], known[i]) != UCOL_EQUAL) ++rank;
      weights[known[i]] = static_cast<uint8_t>(rank | (beforeAscii.count(known[i]) ? 0x80 : 0));
   }
   if (rank >= 0x80) throw std::runtime_error("more than 127 ASCII weights");
   return weights;
}

// The ASCII weight tables one after another, each distinct table once.
class AsciiTables {
   public:
   uint32_t add(const std::vector<uint8_t>& weights) {
      auto [known, added] = offsets.try_emplace(weights, static_cast<uint32_t>(bytes.size()));
      if (added) bytes.insert(bytes.end(), weights.begin(), weights.end());
      return known->second;
   }

   std::vector<uint8_t> bytes;

   private:
   std::map<std::vector<uint8_t>, uint32_t> offsets;
};

// The element mask of a strength, as resolution gives it.
uint32_t maskOf(uint32_t strength, bool upperFirst) {
   const uint32_t masks[4] = {0xFFFF0000, 0xFFFFFF00, 0xFFFF00C0, 0xFFFFFF3F};
   return strength == 3 && upperFirst ? 0xFFFFFFFF : masks[strength];
}

bool isContraction(uint32_t entry, const std::vector<uint32_t>& data) { return (entry & 0xFF) == referenceMark && data[entry >> 8] >> 16; }

// The elements of an entry that is no contraction as the element stream under the mask holds them, before
// script reordering: continuation markers removed, elements that vanish under the mask dropped, and those
// without primary weight where the mask keeps primaries and case bits only.
std::vector<uint32_t> maskedElements(uint32_t entry, const std::vector<uint32_t>& data, uint32_t mask) {
   std::vector<uint32_t> raw{entry};
   if ((entry & 0xFF) == referenceMark) raw.assign(data.begin() + (entry >> 8) + 1, data.begin() + (entry >> 8) + 1 + data[entry >> 8]);
   const bool dropNonPrimary = (mask & 0xFFFF0000) && !(mask & 0xFF00) && (mask & 0xFF);
   std::vector<uint32_t> elements;
   for (uint32_t element : raw) {
      if (isContinuation(element)) element &= ~uint32_t{0xC0};
      if ((element & mask) && !(dropNonPrimary && element <= 0xFFFF)) elements.push_back(element & mask);
   }
   return elements;
}

// The code bytes of the elements of the root's printable ASCII characters under one mask.
using AsciiCodes = std::map<uint32_t, uint8_t>;

AsciiCodes asciiCodesOf(const std::vector<uint32_t>& rootEntries, const std::vector<uint32_t>& data, uint32_t mask, bool ignoreCase) {
   AsciiCodes codes;
   for (uint32_t c = 0x20; c < 0x7F; ++c) {
      const std::vector<uint32_t> elements = isContraction(rootEntries[c], data) ? std::vector<uint32_t>() : maskedElements(rootEntries[c], data, mask);
      if (elements.size() != 1) throw std::runtime_error("a printable ASCII character of the root is not one element");
      const uint8_t byte = static_cast<uint8_t>(ignoreCase && c >= 'A' && c <= 'Z' ? c + 0x20 : c);
      auto [known, added] = codes.emplace(elements[0], byte);
      if (!added && known->second != byte) throw std::runtime_error("two ASCII characters of the root share their element");
   }
   return codes;
}

void appendCode(std::string& out, uint32_t element, const AsciiCodes& ascii) {
   auto found = ascii.find(element);
   if (found != ascii.end()) {
      out += static_cast<char>(found->second);
      return;
   }
   norda::appendElementCode(element, [&out](uint8_t byte) { out += static_cast<char>(byte); });
}

// Blocks whose characters are worth folding.
bool foldable(uint32_t block) { return block < (0x3000 >> 7) || block == (0xFF00 >> 7); }

// Longer folds are left to the elements.
constexpr size_t longestFold = 32;

// The folding block of 128 entries: fold bytes, the offsets of the sequences, the sequences.
std::vector<uint8_t> foldBlockOf(const uint32_t* entries, const std::vector<uint32_t>& data, uint32_t mask, const AsciiCodes& ascii) {
   std::vector<uint8_t> bytes(128, 0);
   std::vector<std::string> sequences;
   for (uint32_t i = 0; i < 128; ++i) {
      if (isContraction(entries[i], data)) continue;
      std::string code;
      for (uint32_t element : maskedElements(entries[i], data, mask)) appendCode(code, element, ascii);
      if (code.empty()) bytes[i] = 1;
      else if (code.size() == 1) bytes[i] = static_cast<uint8_t>(code[0]);
      else if (code.size() <= longestFold) {
         bytes[i] = static_cast<uint8_t>(0x80 + sequences.size());
         sequences.push_back(code);
      }
   }
   size_t position = 128 + 2 * sequences.size();
   for (const std::string& sequence : sequences) {
      if (position > 0xFFFF) throw std::runtime_error("a folding block outgrows 16-bit offsets");
      bytes.push_back(static_cast<uint8_t>(position));
      bytes.push_back(static_cast<uint8_t>(position >> 8));
      position += sequence.size() + 1;
   }
   for (const std::string& sequence : sequences) {
      bytes.insert(bytes.end(), sequence.begin(), sequence.end());
      bytes.push_back(0);
   }
   return bytes;
}

// The folding blocks, each distinct block once (the first, at offset 0, makes every character ignorable: that
// of code points without elements), the block indexes, and the ASCII element code tables.
class FoldTables {
   public:
   FoldTables() { ignorableBlock = add(std::vector<uint8_t>(128, 1)); }

   uint32_t add(const std::vector<uint8_t>& block) {
      auto [known, added] = offsets.try_emplace(block, static_cast<uint32_t>(data.size()));
      if (added) data.insert(data.end(), block.begin(), block.end());
      return known->second;
   }

   uint32_t addIndex(const std::vector<uint32_t>& entries) {
      auto [known, added] = indexes.try_emplace(entries, static_cast<uint32_t>(index.size()));
      if (added) index.insert(index.end(), entries.begin(), entries.end());
      return known->second;
   }

   uint32_t addAscii(const AsciiCodes& codes) {
      const uint32_t start = static_cast<uint32_t>(ascii.size());
      ascii.push_back(static_cast<uint32_t>(codes.size()));
      for (const auto& [element, byte] : codes) ascii.push_back(element);
      for (const auto& [element, byte] : codes) ascii.push_back(byte);
      return start;
   }

   std::vector<uint8_t> data;
   std::vector<uint32_t> index;
   std::vector<uint32_t> ascii;
   uint32_t ignorableBlock;

   private:
   std::map<std::vector<uint8_t>, uint32_t> offsets;
   std::map<std::vector<uint32_t>, uint32_t> indexes;
};

// The folding tables of the root under one mask.
struct RootFolds {
   AsciiCodes ascii;
   uint32_t asciiTable;
   std::vector<uint32_t> blocks;
   uint32_t index;
};

RootFolds rootFoldsOf(FoldTables& tables, const std::vector<uint32_t>& rootEntries, const std::vector<uint32_t>& data, uint32_t mask, bool ignoreCase) {
   RootFolds folds;
   folds.ascii = asciiCodesOf(rootEntries, data, mask, ignoreCase);
   folds.asciiTable = tables.addAscii(folds.ascii);
   const uint32_t unfolded = tables.add(std::vector<uint8_t>(128, 0));
   for (uint32_t block = 0; block < blockCount; ++block) {
      if (data[block] == noBlock) folds.blocks.push_back(tables.ignorableBlock);
      else if (!foldable(block)) folds.blocks.push_back(unfolded);
      else folds.blocks.push_back(tables.add(foldBlockOf(rootEntries.data() + block * 128, data, mask, folds.ascii)));
   }
   folds.index = tables.addIndex(folds.blocks);
   return folds;
}

// The folding tables of a locale at one strength: its own blocks where they differ from the root's, and whether
// its printable ASCII characters fold to themselves.
void addLocaleFolds(LocaleRecord& record, uint32_t strength, FoldTables& tables, const RootFolds& root, const std::vector<uint32_t>& rootEntries,
   const std::map<uint32_t, std::vector<uint32_t>>& changedBlocks, const std::vector<uint32_t>& data, uint32_t mask) {
   record.foldAscii[strength] = root.asciiTable;
   record.foldRoot[strength] = root.index;
   std::map<uint32_t, uint32_t> own;
   for (const auto& [block, entries] : changedBlocks) {
      if (!foldable(block)) continue;
      const uint32_t offset = tables.add(foldBlockOf(entries.data(), data, mask, root.ascii));
      if (offset != root.blocks[block]) own.emplace(block, offset);
   }
   if (!own.empty()) {
      record.foldFirst[strength] = own.begin()->first;
      record.foldBlocks[strength] = own.rbegin()->first - own.begin()->first + 1;
      std::vector<uint32_t> index;
      for (uint32_t block = record.foldFirst[strength]; block < record.foldFirst[strength] + record.foldBlocks[strength]; ++block) {
         auto found = own.find(block);
         index.push_back(found != own.end() ? found->second : root.blocks[block]);
      }
      record.foldOffset[strength] = tables.addIndex(index);
   }
   auto first = changedBlocks.find(0);
   const uint32_t* ascii = first != changedBlocks.end() ? first->second.data() : rootEntries.data();
   bool raw = true;
   for (uint32_t c = 0x20; c < 0x7F && raw; ++c) {
      const std::vector<uint32_t> elements = isContraction(ascii[c], data) ? std::vector<uint32_t>() : maskedElements(ascii[c], data, mask);
      auto found = elements.size() == 1 ? root.ascii.find(elements[0]) : root.ascii.end();
      raw = found != root.ascii.end() && found->second == (strength < 2 && c >= 'A' && c <= 'Z' ? c + 0x20 : c);
   }
   if (raw) record.rawAscii |= 1u << strength;
}

// Whether the script order moves no two of the primaries onto one, so that the hashes may code the elements
// before reordering.
bool isOneToOne(const Reordering& reordering, const std::set<uint32_t>& primaries) {
   std::set<uint32_t> moved;
   for (uint32_t prefix : primaries) {
      uint32_t lead = reordering.leads[prefix >> 8];
      if (!lead) {
         auto after = std::upper_bound(reordering.ranges.begin(), reordering.ranges.end(), prefix, [](uint32_t key, uint32_t range) { return key < range >> 8; });
         lead = after == reordering.ranges.begin() ? prefix >> 8 : after[-1] & 0xFF;
      }
      if (!moved.insert(lead << 8 | (prefix & 0xFF)).second) return false;
   }
   return true;
}

uint32_t caseVariantOf(const std::string& name) {
   const std::string language = name.substr(0, name.find('_'));
   if (language == "lt") return 1;
   if (language == "tr") return 2;
   if (language == "az") return 3;
   return 0;
}

void writeSource(std::ostream& out, const TableWriter& writer, const std::vector<Reordering>& reorderings, const std::vector<LocaleRecord>& locales,
   const AsciiTables& asciiTables, const FoldTables& folds) {
   out << "// Generated by norda_collation_table_generator from ICU " U_ICU_VERSION "; do not edit.\n"
          "#include \"rts/runtime/locale/CollationVersion.hpp\"\n\n"
          "namespace norda {\n\nnamespace {\n\n"
          "const uint32_t ceData[] = {\n";
   char number[16];
   for (size_t i = 0; i < writer.data.size(); ++i) {
      std::snprintf(number, sizeof number, "0x%X,", writer.data[i]);
      out << number << ((i % 12 == 11) ? "\n" : "");
   }
   out << "};\n\nconst uint8_t asciiWeights[] = {\n";
   for (size_t i = 0; i < asciiTables.bytes.size(); ++i) out << static_cast<uint32_t>(asciiTables.bytes[i]) << ((i % 32 == 31) ? ",\n" : ",");
   out << "};\n\nconst uint8_t foldData[] = {\n";
   for (size_t i = 0; i < folds.data.size(); ++i) out << static_cast<uint32_t>(folds.data[i]) << ((i % 32 == 31) ? ",\n" : ",");
   out << "};\n\nconst uint32_t foldIndex[] = {\n";
   for (size_t i = 0; i < folds.index.size(); ++i) out << folds.index[i] << ((i % 16 == 15) ? ",\n" : ",");
   out << "};\n\nconst uint32_t foldAscii[] = {\n";
   for (size_t i = 0; i < folds.ascii.size(); ++i) {
      std::snprintf(number, sizeof number, "0x%X,", folds.ascii[i]);
      out << number << ((i % 12 == 11) ? "\n" : "");
   }
   out << "};\n\n";
   for (size_t r = 0; r < reorderings.size(); ++r) {
      const Reordering& reordering = reorderings[r];
      out << "const uint32_t reorderRanges" << r << "[] = {";
      for (uint32_t range : reordering.ranges) {
         std::snprintf(number, sizeof number, "0x%X,", range);
         out << number;
      }
      // An array needs an entry; the count says how many are ranges.
      out << (reordering.ranges.empty() ? "0" : "") << "};\nconst CollationReordering reordering" << r << "{{";
      for (uint32_t lead = 0; lead < 256; ++lead) out << static_cast<uint32_t>(reordering.leads[lead]) << (lead % 32 == 31 ? ",\n" : ",");
      out << "}, reorderRanges" << r << ", " << reordering.ranges.size() << "};\n\n";
   }
   out << "const Collator locales[] = {\n";
   for (const LocaleRecord& locale : locales) {
      out << "   {\"" << locale.name << "\", 3, " << (locale.upperFirst ? "0xFFFFFFFF" : "0xFFFFFF3F") << ", &icu72Collations, {{"
          << locale.firstBlock << ", " << locale.blocks << ", " << locale.offset << "}, {0, " << blockCount << ", 0}}, " << locale.caseVariant
          << ", " << locale.upperFirst << ", " << locale.frenchSecondary << ", "
          << (locale.reordering < 0 ? std::string("nullptr") : "&reordering" + std::to_string(locale.reordering)) << ", " << locale.asciiContext
          << ", " << locale.asciiTable << ", 0, {";
      for (uint32_t strength = 0; strength < 4; ++strength)
         out << "{{" << locale.foldFirst[strength] << ", " << locale.foldBlocks[strength] << ", " << locale.foldOffset[strength] << "}, {0, " << blockCount
             << ", " << locale.foldRoot[strength] << "}},";
      out << "}, {" << locale.foldAscii[0] << ", " << locale.foldAscii[1] << ", " << locale.foldAscii[2] << ", " << locale.foldAscii[3] << "}, "
          << (locale.hashesReordered ? 0 : locale.rawAscii) << ", " << locale.hashesReordered << "},\n";
   }
   out << "   {nullptr, 0, 0, nullptr, {}, 0, 0, 0, nullptr, 0},\n};\n\n}\n\n"
          "const CollationVersion icu72Collations{\"icu72\", ceData, locales, asciiWeights, foldData, foldIndex, foldAscii};\n\n}\n";
}

}

int main(int argc, char** argv) {
   if (argc != 2) {
      std::cerr << "usage: " << argv[0] << " <output .cpp>\n";
      return 2;
   }
   try {
      TableWriter writer;
      std::vector<uint32_t> rootEntries(blockCount * 128, 0);
      std::vector<int32_t> rootCodes;
      Collation root = openCollation("", rootCodes);
      {
         const auto contractions = contractionsOf(root.get());
         for (uint32_t block = 0; block < blockCount; ++block) {
            bool any = false;
            for (UChar32 c = static_cast<UChar32>(block * 128); c < static_cast<UChar32>((block + 1) * 128) && !any; ++c) any = listed(c);
            if (!any) continue;
            std::vector<uint32_t> entries(128);
            for (uint32_t i = 0; i < 128; ++i) entries[i] = characterEntry(writer, root.get(), contractions, static_cast<UChar32>(block * 128 + i));
            std::copy(entries.begin(), entries.end(), rootEntries.begin() + block * 128);
            writer.data[block] = writer.addBlock(entries);
         }
      }
      const bool rootPlain = rootAsciiIsPlain(rootEntries);
      const std::set<uint32_t> rootPrimaries = std::move(writer.primaries);
      std::map<std::string, std::set<uint32_t>> tailoredPrimaries;
      const std::vector<uint32_t> rootAscii(rootEntries.begin(), rootEntries.begin() + 0x80);
      AsciiTables asciiTables;
      std::vector<LocaleRecord> locales;
      locales.push_back({"root", 0, blockCount, 0, 0, false, false, -1, rootPlain ? 1u : 0u, rootAscii, asciiTables.add(asciiWeightsOf("root", rootAscii, writer.data))});
      // Locales sharing one tailoring share its block index, and locales of the same script order its
      // permutation.
      std::map<std::string, LocaleRecord> byTailoring;
      std::vector<Reordering> reorderings;
      std::map<std::vector<int32_t>, LeadSamples> rootSamples;
      std::map<std::string, std::set<UChar32>> tailoredCharacters;
      std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> tailoredBlocks;
      // The root's folding tables per strength, and at strength 3 for upper case first.
      FoldTables folds;
      std::vector<RootFolds> rootFolds;
      for (uint32_t strength = 0; strength < 4; ++strength) rootFolds.push_back(rootFoldsOf(folds, rootEntries, writer.data, maskOf(strength, false), strength < 2));
      const RootFolds upperFirstFolds = rootFoldsOf(folds, rootEntries, writer.data, maskOf(3, true), false);
      for (uint32_t strength = 0; strength < 4; ++strength)
         addLocaleFolds(locales[0], strength, folds, rootFolds[strength], rootEntries, {}, writer.data, maskOf(strength, false));
      const int32_t count = uloc_countAvailable();
      for (int32_t i = 0; i < count; ++i) {
         const std::string name = uloc_getAvailable(i);
         std::vector<int32_t> reorderCodes;
         Collation collation = openCollation(name.c_str(), reorderCodes);
         UErrorCode status = U_ZERO_ERROR;
         const std::string actual = ucol_getLocaleByType(collation.get(), ULOC_ACTUAL_LOCALE, &status);
         check(status, "ucol_getLocaleByType");
         LocaleRecord record;
         auto known = byTailoring.find(actual);
         if (known != byTailoring.end()) {
            record = known->second;
         } else {
            writer.primaries.clear();
            const auto contractions = contractionsOf(collation.get());
            std::set<UChar32> affected;
            Set tailored(ucol_getTailoredSet(collation.get(), &status));
            check(status, "ucol_getTailoredSet");
            forEachItem(
               tailored.get(), [&](UChar32 first, UChar32 last) {
                  for (UChar32 c = first; c <= last; ++c) affected.insert(c);
               },
               [&](const std::vector<UChar32>& codePoints) { affected.insert(codePoints[0]); });
            for (const auto& [starter, node] : contractions) affected.insert(starter);
            tailoredCharacters[actual] = affected;
            std::map<uint32_t, std::vector<uint32_t>> changedBlocks;
            for (UChar32 c : affected) {
               if (U_IS_SURROGATE(c)) continue;
               const uint32_t entry = characterEntry(writer, collation.get(), contractions, c);
               const uint32_t block = static_cast<uint32_t>(c) >> 7;
               if (entry == rootEntries[c]) continue;
               auto [changed, inserted] = changedBlocks.try_emplace(block);
               if (inserted) changed->second.assign(rootEntries.begin() + block * 128, rootEntries.begin() + (block + 1) * 128);
               changed->second[c & 0x7F] = entry;
            }
            record.asciiContext = asciiContextOf(rootPlain, rootEntries, changedBlocks);
            tailoredBlocks[actual] = changedBlocks;
            tailoredPrimaries[actual] = writer.primaries;
            auto firstBlock = changedBlocks.find(0);
            record.asciiEntries = firstBlock != changedBlocks.end() ? firstBlock->second : rootAscii;
            if (!changedBlocks.empty()) {
               record.firstBlock = changedBlocks.begin()->first;
               record.blocks = changedBlocks.rbegin()->first - record.firstBlock + 1;
               std::vector<uint32_t> index;
               for (uint32_t block = record.firstBlock; block < record.firstBlock + record.blocks; ++block) {
                  auto changed = changedBlocks.find(block);
                  if (changed != changedBlocks.end()) index.push_back(writer.addBlock(changed->second));
                  else index.push_back(writer.data[block]);
               }
               record.offset = writer.addIndex(index);
            }
            status = U_ZERO_ERROR;
            record.upperFirst = ucol_getAttribute(collation.get(), UCOL_CASE_FIRST, &status) == UCOL_UPPER_FIRST;
            record.frenchSecondary = ucol_getAttribute(collation.get(), UCOL_FRENCH_COLLATION, &status) == UCOL_ON;
            check(status, "ucol_getAttribute");
            byTailoring.emplace(actual, record);
         }
         record.name = name;
         record.caseVariant = caseVariantOf(name);
         record.reordering = -1;
         record.hashesReordered = false;
         if (!reorderCodes.empty()) {
            auto cached = rootSamples.find(reorderCodes);
            if (cached == rootSamples.end()) cached = rootSamples.emplace(reorderCodes, rootSamplesOf(reorderCodes, rootEntries, root.get())).first;
            LeadSamples samples = cached->second;
            addTailoredSamples(samples, name, collation.get(), tailoredCharacters[actual]);
            const Reordering reordering = permutationOf(samples);
            auto same = std::find(reorderings.begin(), reorderings.end(), reordering);
            record.reordering = static_cast<int32_t>(same - reorderings.begin());
            std::set<uint32_t> primaries = rootPrimaries;
            primaries.insert(tailoredPrimaries[actual].begin(), tailoredPrimaries[actual].end());
            record.hashesReordered = !isOneToOne(reordering, primaries);
            if (same == reorderings.end()) reorderings.push_back(reordering);
         }
         record.asciiTable = asciiTables.add(asciiWeightsOf(name, record.asciiEntries, writer.data));
         record.rawAscii = 0;
         for (uint32_t strength = 0; strength < 4; ++strength) {
            const bool upper = strength == 3 && record.upperFirst;
            addLocaleFolds(record, strength, folds, upper ? upperFirstFolds : rootFolds[strength], rootEntries, tailoredBlocks[actual], writer.data,
               maskOf(strength, record.upperFirst));
         }
         locales.push_back(record);
      }
      std::ofstream out(argv[1]);
      writeSource(out, writer, reorderings, locales, asciiTables, folds);
      if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
   } catch (const std::exception& error) {
      std::cerr << argv[0] << ": " << error.what() << "\n";
      return 1;
   }
   return 0;
}
