// Keeping a class's native record whole while one of its methods or handlers runs. Script code
// that such a method calls (a handler, a conversion) may dispose of the very instance
// (`delete x`, or a collection); the class's dispose hook then only marks the record, and the
// last use to return frees it.
#pragma once

#include <memory>

namespace kelpo {

// `Record` has `int running` (uses under way) and `bool disposed` (disposed meanwhile).
template <typename Record> class RecordUse {
  public:
    explicit RecordUse(Record* record) : record_(record) { ++record_->running; }
    ~RecordUse() {
        if (--record_->running == 0 && record_->disposed) std::unique_ptr<Record> owner(record_);
    }
    RecordUse(const RecordUse&) = delete;
    RecordUse& operator=(const RecordUse&) = delete;

  private:
    Record* record_;
};

} // namespace kelpo
