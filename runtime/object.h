// Script objects: ordered property slots keyed by symbol id, with a name index built on
// demand and inheritance through the "__proto__" property.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

constexpr int32_t kDeletedKey = -1;
constexpr int kNameIndexBuckets = 128;

struct PropSlot {
    int32_t key; // symbol id, or kDeletedKey
    Value value;
};

struct NameEntry {
    NameEntry* next;
    char* name; // collector copy, NUL-terminated
    uint32_t length;
    uint32_t slot;
};

struct PropTable {
    NameEntry** name_index;  // kNameIndexBuckets heads, or null
    uint32_t* bucket_counts; // kNameIndexBuckets counts, or null
    uint32_t count;          // slots, deleted ones included
    PropSlot* slots;         // collector block, in order of creation
};

} // namespace kelpo
