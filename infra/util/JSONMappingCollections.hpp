// JSON mappings of sequences, string-keyed maps and collections of records keyed by a member.
#pragma once

#include "infra/util/JSONMapping.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norda::json {

// "duplicate entry with key '{0}'" for an object member, "duplicate entry" for an array element.
[[noreturn]] void throwDuplicateEntry(const JSONNode& entry);

// Arrays; reading appends the elements after those the container already holds.
template <typename T, typename Allocator>
struct ValueIO<std::vector<T, Allocator>> {
   static void input(IO& io, std::vector<T, Allocator>& values) {
      io.expectArray();
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* array = cursor;
      JSONArrayRange range(*array);
      size_t index = values.size();
      values.resize(index + range.size());
      for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
         cursor = element;
         ValueIO<T>::input(io, values[index++]);
      }
      cursor = array;
   }
   static void output(IO& io, const std::vector<T, Allocator>& values) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const T& value : values) ValueIO<T>::output(io, value);
      writer.endArray(state);
   }
};

// Objects whose members are the map's entries, in document order; a repeated key is an error.
template <typename T, typename Compare, typename Allocator>
struct ValueIO<std::map<std::string, T, Compare, Allocator>> {
   static void input(IO& io, std::map<std::string, T, Compare, Allocator>& values) {
      io.expectObject();
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* object = cursor;
      for (JSONNode* member = object->firstChild.get(); member; member = member->nextSibling.get()) {
         cursor = member;
         T value{};
         ValueIO<T>::input(io, value);
         if (!values.emplace(member->key, std::move(value)).second) throwDuplicateEntry(*member);
      }
      cursor = object;
   }
   static void output(IO& io, const std::map<std::string, T, Compare, Allocator>& values) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      for (const auto& [key, value] : values) {
         writer.objectEntry(key);
         ValueIO<T>::output(io, value);
      }
      writer.endObject(state);
   }
};

// Records held in a map under one of their own members, as an array of objects. Each element
// is read inside an ObjectScope and with its own key frame (the record's input opens and
// closes it); keyOf(record) gives the map key.
template <typename Map, typename KeyOf>
void inputKeyedRecords(IO& io, Map& records, KeyOf keyOf) {
   using Record = typename Map::mapped_type;
   io.expectArray();
   JSONNode*& cursor = io.cursorVariable();
   for (JSONNode* element = JSONArrayRange(*cursor).begin(); element; element = element->nextSibling.get()) {
      Record record{};
      {
         ObjectScope scope(cursor, *element);
         ValueIO<Record>::input(io, record);
      }
      auto key = keyOf(record);
      if (!records.emplace(std::move(key), std::move(record)).second) throwDuplicateEntry(*element);
   }
}

template <typename Map>
void outputKeyedRecords(IO& io, const Map& records) {
   using Record = typename Map::mapped_type;
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginArray(JSONWriter::Style::SingleLine);
   for (const auto& entry : records) ValueIO<Record>::output(io, entry.second);
   writer.endArray(state);
}

}
