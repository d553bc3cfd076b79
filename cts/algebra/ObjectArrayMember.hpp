// Plan members that are arrays of objects, one object per element of a vector, read and written by a callback per element.
#pragma once

#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"

#include <vector>

namespace norda::algebra {

// Reads the required array member; each element object is read by read(io, element) and appended.
template <class T, class Read>
void readObjectArray(json::IO& io, const char* key, std::vector<T>& out, Read read) {
   io.noteKey(key);
   JSONNode* object = &io.current();
   JSONNode* array = object->tryFindChild(key);
   if (!array) io.throwMissingKey(key);
   JSONArrayRange range(*array);
   for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
      json::ObjectScope scope(io.cursorVariable(), *element);
      T item;
      read(io, item);
      out.push_back(std::move(item));
   }
}

// Writes the member as an array with one object per element, filled by write(io, element).
template <class T, class Write>
void writeObjectArray(json::IO& io, const char* key, const std::vector<T>& items, Write write) {
   io.getWriter().objectEntry(key);
   auto arrayState = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
   for (const T& item : items) {
      auto objectState = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      write(io, item);
      io.getWriter().endObject(objectState);
   }
   io.getWriter().endArray(arrayState);
}

}
