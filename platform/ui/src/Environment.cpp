#include "nvk/ui/Environment.h"

namespace nvk::ui {

EnvironmentValues::Entry::~Entry() = default;

void EnvironmentValues::push(const void* key, Entry* entry) {
    entry->key = key;
    entry->next = head_;
    // On failure the shared pointer deletes the entry; the head stays.
    head_ = std::shared_ptr<const Entry>(entry);
}

}  // namespace nvk::ui
