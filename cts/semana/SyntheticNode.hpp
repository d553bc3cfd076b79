// Parse-tree nodes the analyser builds itself where it rewrites a construct into another one:
// the children follow the node as the parser lays them out, the text range is empty and the hash
// is computed once the children are set.
#pragma once

#include "cts/parser/AST.hpp"
#include "cts/parser/ParseTree.hpp"

#include <array>
#include <cstdint>

namespace norda {

template <uint32_t ChildCount>
struct SyntheticNode {
   sqlparser::Node node;
   std::array<sqlparser::Node*, ChildCount> children{};

   SyntheticNode(uint32_t kind, uint32_t variant, std::array<sqlparser::Node*, ChildCount> values)
      : node{sqlparser::Node::makeHeader(kind, variant, ChildCount), nullptr, nullptr, 0}, children(values) {
      sqlparser::AST::computeHash(&node);
   }
   SyntheticNode(const SyntheticNode&) = delete;
   SyntheticNode& operator=(const SyntheticNode&) = delete;
};

static_assert(sizeof(SyntheticNode<2>) == sizeof(sqlparser::Node) + 2 * sizeof(sqlparser::Node*));

}
