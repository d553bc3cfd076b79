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

   private:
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

uint32_t caseVariantOf(const std::string& name) {
   const std::string language = name.substr(0, name.find('_'));
   if (language == "lt") return 1;
   if (language == "tr") return 2;
   if (language == "az") return 3;
   return 0;
}

void writeSource(std::ostream& out, const TableWriter& writer, const std::vector<Reordering>& reorderings, const std::vector<LocaleRecord>& locales,
   const AsciiTables& asciiTables) {
   out << "// Generated by norda_collation_table_generator from ICU " U_ICU_VERSION "; do not edit.\n"
          "#include \"rts/runtime/CollationVersion.hpp\"\n\n"
          "namespace norda {\n\nnamespace {\n\n"
          "const uint32_t ceData[] = {\n";
   char number[16];
   for (size_t i = 0; i < writer.data.size(); ++i) {
      std::snprintf(number, sizeof number, "0x%X,", writer.data[i]);
      out << number << ((i % 12 == 11) ? "\n" : "");
   }
   out << "};\n\nconst uint8_t asciiWeights[] = {\n";
   for (size_t i = 0; i < asciiTables.bytes.size(); ++i) out << static_cast<uint32_t>(asciiTables.bytes[i]) << ((i % 32 == 31) ? ",\n" : ",");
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
          << ", " << locale.asciiTable << "},\n";
   }
   out << "   {nullptr, 0, 0, nullptr, {}, 0, 0, 0, nullptr, 0},\n};\n\n}\n\n"
          "const CollationVersion icu72Collations{\"icu72\", ceData, locales, asciiWeights};\n\n}\n";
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
         if (!reorderCodes.empty()) {
            auto cached = rootSamples.find(reorderCodes);
            if (cached == rootSamples.end()) cached = rootSamples.emplace(reorderCodes, rootSamplesOf(reorderCodes, rootEntries, root.get())).first;
            LeadSamples samples = cached->second;
            addTailoredSamples(samples, name, collation.get(), tailoredCharacters[actual]);
            const Reordering reordering = permutationOf(samples);
            auto same = std::find(reorderings.begin(), reorderings.end(), reordering);
            record.reordering = static_cast<int32_t>(same - reorderings.begin());
            if (same == reorderings.end()) reorderings.push_back(reordering);
         }
         record.asciiTable = asciiTables.add(asciiWeightsOf(name, record.asciiEntries, writer.data));
         locales.push_back(record);
      }
      std::ofstream out(argv[1]);
      writeSource(out, writer, reorderings, locales, asciiTables);
      if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
   } catch (const std::exception& error) {
      std::cerr << argv[0] << ": " << error.what() << "\n";
      return 1;
   }
   return 0;
}
