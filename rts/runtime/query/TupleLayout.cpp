// Computing record layouts: values sorted by size so that each lands on a multiple of its size.
#include "rts/runtime/query/TupleLayout.hpp"

#include <algorithm>

namespace norda {

namespace {

// The placement key: values of larger alignment go first; sizeless kinds count as 1.
uint32_t placementKey(BasicType basicType) {
   // These keys must agree with the alignments in columnSize: place never rounds an offset up, so
   // only the descending order of power-of-two sizes keeps each value aligned.
   switch (basicType) {
      case BasicType::Int16: return 2;
      case BasicType::UInt32:
      case BasicType::Int32: return 4;
      case BasicType::UInt64:
      case BasicType::Int64:
      case BasicType::Double: return 8;
      case BasicType::Varlen:
      case BasicType::Fixed128: return 16;
      default: return 1;
   }
}

}

std::pair<uint32_t, uint32_t> TupleLayout::columnSize(BasicType basicType) {
   switch (basicType) {
      case BasicType::Void:
      case BasicType::Bool: return {1, 1};
      case BasicType::Int16: return {2, 2};
      case BasicType::UInt32:
      case BasicType::Int32: return {4, 4};
      case BasicType::UInt64:
      case BasicType::Int64:
      case BasicType::Double: return {8, 8};
      // Variable-size values are held as 16-byte run-time strings.
      case BasicType::Varlen:
      case BasicType::Fixed128: return {16, 16};
   }
   // Kinds not listed take no bytes; alignment 1 leaves the record's largest alignment unchanged.
   return {0, 1};
}

std::pair<uint32_t, uint32_t> TupleLayout::columnSize(const Type& type) { return columnSize(type.getBasicType()); }

void TupleLayout::place(Entry& entry, std::string name, uint32_t size) {
   entry.name = std::move(name);
   entry.offset = total;
   entry.size = size;
   total += size;
   // An empty entry still gets an offset but uses up no slot number, so slots stay consecutive.
   entry.slot = size ? static_cast<int32_t>(slotCount++) : -1;
}

void TupleLayout::build(std::span<const Column> input) {
   total = 0;
   slotCount = 0;
   columns.assign(input.size(), ColumnEntry{});

   std::vector<std::pair<uint32_t, size_t>> order;
   order.reserve(input.size());
   for (size_t i = 0; i < input.size(); ++i) order.emplace_back(placementKey(input[i].type.getBasicType()), i);
   // std::sort is not stable, so the position breaks ties and keeps the layout deterministic.
   std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });

   uint32_t maxAlignment = 1;
   for (auto& [key, position] : order) {
      const Column& column = input[position];
      auto [size, alignment] = columnSize(column.type);
      // Placement runs in sorted order, but the entry is stored at the column's declared position.
      ColumnEntry& entry = columns[position];
      place(entry, column.name, size);
      entry.type = column.type;
      entry.nullIndex = 0;
      maxAlignment = std::max(maxAlignment, alignment);
   }

   uint32_t nullable = 0;
   // Indicator bits are numbered in declaration order, independent of the offsets.
   for (size_t i = 0; i < input.size(); ++i)
      if (input[i].type.isNullable()) columns[i].nullIndex = ++nullable;

   place(nullIndicators, "nullIndicators", (nullable + 7) / 8);
   // The outer modulo turns a full alignment into 0. Bool, nullable Int64, Int16: offsets 10, 0,
   // 8, indicator byte at 11, total 12, so padding is (8 - 4) % 8 = 4 and the record 16 bytes.
   place(padding, "padding", (maxAlignment - total % maxAlignment) % maxAlignment);
}

}
