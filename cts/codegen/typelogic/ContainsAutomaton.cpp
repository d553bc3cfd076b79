// Building the substring automaton of a list of contains terms: parts interned, terms turned into groups of parts
// (redundant ones dropped when any match suffices), the trie of the parts with its failure and dictionary links,
// and the words the run-time scanners read.
#include "cts/codegen/typelogic/ContainsAutomaton.hpp"

#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace norda::codegen {

namespace {

constexpr uint32_t noOutput = 0xFFFFFFFF;

struct TrieNode {
   uint32_t output = noOutput;
   uint32_t dictionary = 0;
   uint32_t failure = 0;
   // (symbol, node number), by ascending symbol.
   std::vector<std::pair<uint32_t, uint32_t>> children;
};

// The symbols of a text: its bytes, or under a collator that compares by collation elements its elements.
std::vector<uint32_t> symbolsOf(const std::string& text, const Collator* collator) {
   std::vector<uint32_t> symbols;
   if (comparesBytes(collator)) {
      for (char c : text) symbols.push_back(static_cast<unsigned char>(c));
      return symbols;
   }
   CollationIterator elements(text.data(), text.data() + text.size(), collator, collator->mask);
   for (uint32_t element; (element = elements.next());) symbols.push_back(element);
   return symbols;
}

// The child of node for the symbol, or 0 (the root, which is nobody's child) without one.
uint32_t childOf(const std::vector<TrieNode>& nodes, uint32_t node, uint32_t symbol) {
   const auto& children = nodes[node].children;
   auto found = std::lower_bound(children.begin(), children.end(), std::pair<uint32_t, uint32_t>{symbol, 0});
   return found != children.end() && found->first == symbol ? found->second : 0;
}

// Forgets the parts numbered from first on.
void forgetPartsFrom(ContainsParts& parts, uint32_t first) {
   for (uint32_t p = first; p < parts.symbols.size(); ++p) parts.numbers.erase(parts.symbols[p]);
   parts.symbols.resize(first);
}

}

uint32_t internContainsPart(ContainsParts& parts, const std::string& text, const Collator* collator) {
   std::vector<uint32_t> symbols = symbolsOf(text, collator);
   auto [entry, added] = parts.numbers.emplace(symbols, static_cast<uint32_t>(parts.symbols.size()));
   if (added) parts.symbols.push_back(std::move(symbols));
   return entry->second;
}

void buildContainsAutomaton(std::vector<uint32_t>& words, const ContainsTerms& terms, const Collator* collator, bool matchAny) {
   // Every text contains the empty string (and, under a collator, a string of only ignorable characters), so
   // only the other strings of a term need to be looked for, each set of symbols once: a term whose strings
   // are all one part is a one-part term.
   ContainsTerms searched;
   bool alwaysHolds = false;
   for (const auto& term : terms) {
      searched.emplace_back();
      std::set<std::vector<uint32_t>> seen;
      for (const std::string& part : term) {
         std::vector<uint32_t> symbols = symbolsOf(part, collator);
         if (!symbols.empty() && seen.insert(std::move(symbols)).second) searched.back().push_back(part);
      }
      alwaysHolds |= searched.back().empty();
   }
   // When any match suffices, a term without strings decides: one counted term of no part.
   if (matchAny && alwaysHolds) searched.assign(1, {});

   ContainsParts parts;
   std::vector<std::vector<uint32_t>> groups;
   uint32_t singles = 0;
   if (matchAny && !alwaysHolds) {
      for (const auto& term : searched)
         if (term.size() == 1) groups.push_back({internContainsPart(parts, term[0], collator)});
      singles = static_cast<uint32_t>(parts.symbols.size());
   }
   for (const auto& term : searched) {
      if (matchAny && term.size() == 1) continue;
      const auto known = static_cast<uint32_t>(parts.symbols.size());
      std::vector<uint32_t> group;
      bool implied = false;
      for (const std::string& part : term) {
         uint32_t number = internContainsPart(parts, part, collator);
         // The term holds only where that one-part term does, which is tested anyway.
         if (number < singles) {
            implied = true;
            break;
         }
         group.push_back(number);
      }
      if (implied) {
         forgetPartsFrom(parts, known);
         continue;
      }
      std::sort(group.begin(), group.end());
      group.erase(std::unique(group.begin(), group.end()), group.end());
      groups.push_back(std::move(group));
   }
   if (matchAny) {
      std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
      groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
   }

   // Counted terms need all of their parts; a one-part group of the any-match form needs no counting.
   uint32_t counted = static_cast<uint32_t>(groups.size());
   if (matchAny)
      counted = static_cast<uint32_t>(std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() == 1; }) - groups.begin());
   std::vector<bool> isCounted(parts.symbols.size(), false);
   for (uint32_t t = 0; t < counted; ++t)
      for (uint32_t p : groups[t]) isCounted[p] = true;
   // Counted parts first, each class in its old order.
   std::vector<uint32_t> renumbered(parts.symbols.size());
   std::vector<std::vector<uint32_t>> ordered;
   for (bool countedClass : {true, false})
      for (uint32_t p = 0; p < parts.symbols.size(); ++p)
         if (isCounted[p] == countedClass) {
            renumbered[p] = static_cast<uint32_t>(ordered.size());
            ordered.push_back(parts.symbols[p]);
         }
   const auto countedParts = static_cast<uint32_t>(std::count(isCounted.begin(), isCounted.end(), true));
   for (auto& group : groups) {
      for (uint32_t& p : group) p = renumbered[p];
      std::sort(group.begin(), group.end());
   }

   std::vector<TrieNode> nodes(1);
   for (uint32_t part = 0; part < ordered.size(); ++part) {
      uint32_t node = 0;
      for (uint32_t symbol : ordered[part]) {
         uint32_t next = childOf(nodes, node, symbol);
         if (!next) {
            next = static_cast<uint32_t>(nodes.size());
            nodes.emplace_back();
            auto& children = nodes[node].children;
            children.insert(std::lower_bound(children.begin(), children.end(), std::pair<uint32_t, uint32_t>{symbol, 0}), {symbol, next});
         }
         node = next;
      }
      nodes[node].output = part;
   }
   // Breadth first, so that every failure target is linked before the nodes that fail to it.
   std::deque<uint32_t> pending{0};
   while (!pending.empty()) {
      uint32_t parent = pending.front();
      pending.pop_front();
      for (auto [symbol, node] : nodes[parent].children) {
         uint32_t failure = 0;
         if (parent != 0) {
            for (uint32_t at = nodes[parent].failure;; at = nodes[at].failure) {
               if (uint32_t child = childOf(nodes, at, symbol)) {
                  failure = child;
                  break;
               }
               if (at == 0) break;
            }
         }
         nodes[node].failure = failure;
         nodes[node].dictionary = nodes[failure].output != noOutput ? failure : nodes[failure].dictionary;
         pending.push_back(node);
      }
   }

   std::vector<uint32_t> offsets(nodes.size());
   uint32_t size = 0;
   for (size_t n = 0; n < nodes.size(); ++n) {
      offsets[n] = size;
      size += 4 + 2 * static_cast<uint32_t>(nodes[n].children.size());
   }
   words.assign({countedParts, counted, size});
   for (const TrieNode& node : nodes) {
      words.insert(words.end(), {node.output, offsets[node.dictionary], offsets[node.failure], static_cast<uint32_t>(node.children.size())});
      for (auto [symbol, child] : node.children) words.push_back(symbol);
      for (auto [symbol, child] : node.children) words.push_back(offsets[child]);
   }
   std::vector<std::vector<uint32_t>> termsOfPart(countedParts);
   for (uint32_t t = 0; t < counted; ++t) {
      words.push_back(static_cast<uint32_t>(groups[t].size()));
      for (uint32_t p : groups[t]) termsOfPart[p].push_back(t);
   }
   uint32_t end = 0;
   for (const auto& list : termsOfPart) words.push_back(end += static_cast<uint32_t>(list.size()));
   for (const auto& list : termsOfPart) words.insert(words.end(), list.begin(), list.end());
   // The symbol count of each part, by which a scan of collation elements finds where an occurrence starts.
   for (const auto& part : ordered) words.push_back(static_cast<uint32_t>(part.size()));
}

}
