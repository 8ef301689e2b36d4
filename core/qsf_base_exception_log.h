// The exception log a framework object keeps of the exceptions its operations
// caught.
#pragma once

#include <cstdint>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"

// The exception log of a framework object: rExceptionLog records in the order
// they were logged. It keeps the newest kMaxRecords records and counts the ones
// it dropped, so an object that fails every frame cannot grow it without end.
class cExceptionLog : public cObjectArray<rExceptionLog, cExceptionLog> {
 public:
  static constexpr uint32_t kMaxRecords = 64;

  // Class 6 holds kMaxRecords in two chunks, so a log fills without growing
  // its directory; a full log, dropping its oldest record per append, packs
  // its slots only once every thousand or so appends.
  cExceptionLog() : cObjectArray(6, 0) {}
  bool Identify(int32_t id) const override { return id == id_cExceptionLog || cArray::Identify(id); }

  // Appends a copy of the record, dropping the oldest one when the log is full.
  // False (and the record dropped) when the entry cannot be had.
  bool AppendRecord(const rExceptionLog& record);
  // The same, taking the record over without a copy.
  bool AppendRecord(rExceptionLog&& record);
  rExceptionLog* Record(uint32_t position) const { return Object(position); }
  uint32_t Dropped() const { return mDropped; }

  cArray* Clone(cArray* destination = nullptr) override;

 private:
  uint32_t mDropped = 0;
};
