#pragma once
// A property list's bytes written into a caller's buffer: the bytes of
// PropertyList::data assigned to out, whose storage is reused when it is
// large enough, so a writer that keeps one buffer allocates nothing of the
// document's size for it on each write.

#include "nvk/PropertyList.h"

#include <string>

namespace nvk {

void writePropertyListData(const PropertyList& list, PropertyList::Format format, std::string& out);

}  // namespace nvk
