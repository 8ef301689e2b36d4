// The framework's base unit: the root class and class identities, raw memory,
// the error model with exception logs, the chunked array and its companions,
// the embedded-file table, the flow interface and the text helpers.
//
// Conventions used throughout the framework:
//  - positions are 1-based and 0 means none;
//  - public operations of framework objects never throw: a failed step raises
//    exError inside, the operation's guard logs it into the object's exception
//    log and the caller sees false, nullptr or -1;
//  - case-insensitive means both sides upper-cased by the fixed ASCII mapping
//    (a to z only), selected by flag 0x800 wherever an operation takes flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/qsf_platform.h"

// ===========================================================================
// Object model and class identities
// ===========================================================================

// Ids are handed out at unit start; they only serve the identity test and are
// never stored.
void class_id_new(int32_t& id);

extern int32_t id_cBase;
extern int32_t id_cArray;
extern int32_t id_cArrayIterator;
extern int32_t id_cExceptionString;
extern int32_t id_cException;
extern int32_t id_cExceptionLog;
extern int32_t id_cFlow;
extern int32_t id_cMemoryFlow;

const std::string& framework_signature();

class cBase {
 public:
  cBase() = default;
  cBase(const cBase&) = delete;
  cBase& operator=(const cBase&) = delete;
  virtual ~cBase() = default;

  // True for the id of the object's class and of each of its ancestors. A class
  // with an id of its own answers for it and otherwise asks its parent.
  virtual bool Identify(int32_t id) const { return id == id_cBase; }
  const std::string& FrameworkSignature() const { return framework_signature(); }
};

// True when the object derives from cBase and answers Identify(id).
template <class T>
bool is_framework_object(const T* object, int32_t id) {
  if (object == nullptr) return false;
  if constexpr (std::is_base_of_v<cBase, T>) {
    return static_cast<const cBase*>(object)->Identify(id);
  } else if constexpr (std::is_polymorphic_v<T>) {
    const cBase* base = dynamic_cast<const cBase*>(object);
    return base != nullptr && base->Identify(id);
  } else {
    return false;
  }
}

// Raw heap blocks. mem_alloc sets p to nullptr first; for a positive size that
// the address space can hold it allocates an uncleared block. True exactly when
// p is not null afterwards. It never raises.
bool mem_alloc(void*& p, int64_t size);
bool mem_free(void*& p);

template <class T>
bool mem_alloc(T*& p, int64_t size) {
  void* raw = nullptr;
  bool ok = mem_alloc(raw, size);
  p = static_cast<T*>(raw);
  return ok;
}

template <class T>
bool mem_free(T*& p) {
  void* raw = const_cast<void*>(static_cast<const void*>(p));
  bool ok = mem_free(raw);
  p = static_cast<T*>(raw);
  return ok;
}

inline void do_nothing() {}

// ===========================================================================
// Error model
// ===========================================================================

// Common error codes (0..298). Each unit with codes of its own numbers them
// from 299 up or from -1 down and supplies its own error-text function.
enum : int32_t {
  errNone = 0,
  errFileNF = 2,
  errPathNF = 3,
  errTMOpenFiles = 4,
  errAccessDenied = 5,
  errBadHandle = 6,
  errExecMemory = 8,
  errBadMode = 12,
  errBadDrive = 15,
  errDiskRead = 100,
  errDiskWrite = 101,
  errFileNAssign = 102,
  errFileNOpen = 103,
  errFileNOInput = 104,
  errFileNOOutput = 105,
  errInvNumFormat = 106,
  errWrProtect = 150,
  errDriveNReady = 152,
  errBadCRC = 154,
  errDiskSeek = 156,
  errSectorNF = 158,
  errPrOffLine = 159,
  errHrdwFailure = 162,
  errEDivByZero = 200,
  errERangeError = 201,
  errEStackOverflow = 202,
  errNEnoughMem = 203,
  errEInvalidPointer = 204,
  errEOverflow = 205,
  errEUnderflow = 206,
  errEInvalidOp = 207,
  errEAbstractError = 210,
  errEIntOverflow = 215,
  errEAccessViolation = 216,
  errEControlC = 217,
  errEPrivilege = 218,
  errEInvalidCast = 219,
  errEVarErrTypeCast = 220,
  errEVarErrOperation = 221,
  errEVarErrNoDisp = 222,
  errEVarErrVarArr = 223,
  errEVarErrNotArr = 224,
  errEVarErrBounds = 225,
  errTLSInit = 226,
  errEAssertionFailed = 227,
  errEIntfCastError = 228,
  errSafeCall = 229,
  errEAbort = 256,
  errEHeapException = 257,
  errEInOutError = 258,
  errEIntError = 259,
  errEInvalidArgument = 260,
  errEZeroDivide = 261,
  errEMathError = 262,
  errEConvertError = 263,
  errEVariantError = 264,
  errEPropReadOnly = 265,
  errEPropWriteOnly = 266,
  errEPackageError = 267,
  errEWin32Error = 268,
  errEExternalException = 269,
  errEExternal = 270,
  errUnknownException = 271,
  errArrayNullChunk = 272,
  errArrayNoDataSpace = 273,
  errArrayCloneNew = 274,
  errArrayCloneAppend = 275,
  errArrayCloneCopy = 276,
  errArrayWrite = 277,
  errArrayRead = 278,
  errPreCondition = 279,
  errPostCondition = 280,
  errInvariant = 281,
  errWinAPICall = 282,
  errX11Call = 283,
  errCarbonCall = 284,
  errRTLCall = 285,
  errZLibCall = 286,
  errQSFCall = 287,
  errSubFnCall = 288,
  errCallbackCall = 289,
  errMethodCall = 290,
  errPrivateCall = 291,
  errProtectedCall = 292,
  errAbstractCall = 293,
  errRunTime = 294,
  errNotExpected = 295,
  errAlgorithmBreak = 296,
  errProgressBreak = 297,
  errLast_qsf_base = 298,
};

class cExceptionString;

// An error-text function makes the text of a code; the caller owns the result.
using tErrorTextFunc = std::unique_ptr<cExceptionString> (*)(int32_t code);

// A place in the code: where an error was raised or logged.
struct rCodePlace {
  const char* file = nullptr;
  const char* function = nullptr;
  uint32_t line = 0;

  // The place of the caller, when used as a default argument. The compiler
  // builtins serve both GCC and clang (whose std::source_location needs a
  // newer library than clang 14 brings).
  static constexpr rCodePlace Here(const char* file = __builtin_FILE(),
                                   const char* function = __builtin_FUNCTION(),
                                   uint32_t line = __builtin_LINE()) {
    return rCodePlace{file, function, line};
  }
  bool Empty() const { return file == nullptr && line == 0; }
};

// One caught exception, as an exception log keeps it.
struct rExceptionLog {
  int32_t code = 0;
  tErrorTextFunc error_text = nullptr;
  rCodePlace address;  // the raise site
  rCodePlace caller;   // where it was logged
  rDate date{};
  rTime time{};
  std::string text;  // the exception's message
  uint8_t flag = 0;
  intptr_t extra = 0;  // no operating-system exception records on this platform: always 0
};

// The framework's raised error.
class exError : public std::exception {
 public:
  exError(int32_t code, tErrorTextFunc error_text, std::string_view message, rCodePlace address);

  const char* what() const noexcept override { return mMessage.c_str(); }
  int32_t Code() const { return mRecord.code; }
  const std::string& Message() const { return mMessage; }
  // The record fields; text stays empty in the exception itself.
  const rExceptionLog& Record() const { return mRecord; }

 private:
  rExceptionLog mRecord;
  std::string mMessage;
};

// Raise routines: the message is tag + detail + place, trimmed.
[[noreturn]] void raise_error(int32_t code, std::string_view tag, std::string_view detail = {},
                              std::string_view place = {}, rCodePlace loc = rCodePlace::Here());
[[noreturn]] void raise_contract_error(int32_t code, std::string_view tag, std::string_view detail = {},
                                       std::string_view place = {}, rCodePlace loc = rCodePlace::Here());
[[noreturn]] void raise_unit_error(int32_t code, tErrorTextFunc error_text, std::string_view tag,
                                   std::string_view detail = {}, std::string_view place = {},
                                   rCodePlace loc = rCodePlace::Here());

class cExceptionString : public cBase {
 public:
  cExceptionString(int32_t code, tErrorTextFunc error_text) : mCode(code), mErrorText(error_text) {}
  bool Identify(int32_t id) const override { return id == id_cExceptionString || cBase::Identify(id); }

  void SetText(std::string_view name, std::string_view text);
  int32_t Code() const { return mCode; }
  tErrorTextFunc ErrorTextFunc() const { return mErrorText; }
  const std::string& Name() const { return mName; }
  const std::string& Text() const { return mText; }
  bool Filled() const { return mFilled; }

 private:
  int32_t mCode;
  tErrorTextFunc mErrorText;
  std::string mName;
  std::string mText;
  bool mFilled = false;
};

// Texts of the common codes 0..298; unfilled for any other code.
std::unique_ptr<cExceptionString> base_error_text(int32_t code);

// The error texts of units with their own codes are built by this helper: codes
// outside [first, last] go to base_error_text; a code of the unit's own with a
// name in the table gets its name and English text (through translate_text).
struct rErrorTextEntry {
  int32_t code;
  const char* name;
  const char* text;
};
std::unique_ptr<cExceptionString> unit_error_text(int32_t code, tErrorTextFunc self, int32_t first,
                                                  int32_t last, const rErrorTextEntry* table, size_t count);

// The localisation hook. A translator sets *keep_default non-zero to keep the
// default text, or clears it and fills result.
using tTranslator = void (*)(int32_t id, int32_t* keep_default, int32_t a, int32_t b, std::string& result);
extern tTranslator gTranslator;
std::string translate_text(int32_t id, std::string_view default_text, int32_t a, int32_t b);

// Code of a C++ exception that is not an exError (an exError gives its own).
// nullptr means the exception being handled; outside a handler the answer is 271.
int32_t exception_to_code(const std::exception* exception = nullptr);
std::exception_ptr exception_current();

class cArray;
class cExceptionLog;

// Base of every framework class that keeps an exception log.
class cException : public cBase {
 public:
  cException();
  ~cException() override;
  bool Identify(int32_t id) const override { return id == id_cException || cBase::Identify(id); }

  // The log, or nullptr until the first exception is logged.
  cExceptionLog* ExceptionLog() const { return mLog.get(); }
  cExceptionLog& EnsureExceptionLog();

 private:
  std::unique_ptr<cExceptionLog> mLog;
};

void exception_log_append(const std::exception& exception, cExceptionLog* log, rCodePlace caller = {},
                          rCodePlace loc = rCodePlace::Here());
// Logs into a cException's own log (created on first use) or into a cExceptionLog
// itself; any other object is ignored.
void log_exception(const std::exception& exception, cBase* object, rCodePlace loc = rCodePlace::Here());

// The public-operation convention: run body; a std::exception it raises is
// logged into self and the failure value returned instead.
template <class R, class F>
R guard(cBase* self, R failure, F&& body, rCodePlace loc = rCodePlace::Here()) {
  try {
    return body();
  } catch (const std::exception& e) {
    log_exception(e, self, loc);
    return failure;
  }
}

// Progress of a long operation (codecs, filters): the object doing the work and
// the share done in percent. A false answer stops the work with
// errProgressBreak (297).
using tProgressCallback = std::function<bool(cBase* object, double percent)>;

// ===========================================================================
// Chunked array
// ===========================================================================

class cFlow;

// Compares two entries: negative when the first sorts before the second.
using tArrayCompare = std::function<int32_t(const void* a, const void* b)>;

// An ordered list of fixed-size entries at 1-based positions. Entries never move
// in memory once created; a two-level directory of slots keeps their order.
//
// New entries are zeroed raw storage. A class whose entries hold C++ objects
// constructs them in place after Append or Insert, destroys them in
// FinalizeEntries and copy-constructs them in CopyEntries.
//
// Layout: the capacity class (5..11, any other value becomes 6) fixes the
// capacity and the chunk width K = trunc(sqrt(capacity)); the directory holds K
// chunks of K slots. Entries are cut from blocks of at most 65,520 bytes, and
// deleted entries wait on a free list for reuse (most recent first). An entry
// size below the link words of the mode is raised to them (and to 1 byte), and
// a link mode above 3 means no links.
//
// The array never raises: failures return nullptr or false and set LastError()
// (203 memory or growth beyond class 11, 272 a directory inconsistency, 273
// entry memory, 274..276 clone, 277/278 write/read, 279 a clone destination of
// another shape or class, 281 a nil flow).
// A failed Append or Insert leaves the array as it was.
class cArray : public cBase {
 public:
  // Link words are pointer-sized and stand at the start of each entry.
  static constexpr uint32_t kLinkSize = sizeof(void*);
  static constexpr uint32_t kMaxBlockBytes = 65520;

  cArray(uint32_t entry_size, uint8_t capacity_class = 6, uint8_t link_mode = 0);
  ~cArray() override;
  bool Identify(int32_t id) const override { return id == id_cArray || cBase::Identify(id); }

  // A copy of the entries in destination (cleared first) or, without one, in a
  // new base cArray of the same shape. The destination must have the same
  // entry size and link mode, be of the same class or a plain cArray, and not
  // be the array itself.
  virtual cArray* Clone(cArray* destination = nullptr);
  // Flow format: uint32 count (little-endian), then the payloads (the entries
  // without link words) in position order. Read refuses a count whose payloads
  // the flow's remaining bytes cannot hold, when the flow knows its size, and
  // finalises the entries it overwrites; ReadEntries gets zeroed payloads.
  virtual bool Read(cFlow* flow);
  virtual bool Write(cFlow* flow);
  // The entry operations handle count entries from the given one, stepping
  // through the next link (link modes 1 and 3 only; in modes 0 and 2 a count
  // above 1 fails after the first entry). A CopyEntries that fails must leave
  // nothing of its own call behind in the destination entries.
  virtual void FinalizeEntries(void* first, uint32_t count);
  virtual bool CopyEntries(const void* source, void* destination, uint32_t count);
  virtual bool ReadEntries(void* first, uint32_t count, cFlow* flow);
  virtual bool WriteEntries(const void* first, uint32_t count, cFlow* flow);
  // The fewest flow bytes one entry takes, so Read can refuse a count the flow
  // cannot hold before it allocates: the payload, unless the entry's own
  // reader stores it otherwise.
  virtual uint32_t MinFlowBytesPerEntry() const { return PayloadSize(); }

  void* Append(uint32_t n = 1);
  void* Insert(uint32_t position, uint32_t n = 1);
  bool Delete(uint32_t position, uint32_t n = 1);
  bool DeleteLast(uint32_t n = 1);
  bool DeleteAll();
  void Clear();

  void* Get(uint32_t position) const;
  void* First() const { return Get(1); }
  void* Last() const;
  uint32_t IndexOf(const void* entry) const;
  uint32_t Count() const { return mCount; }

  // Sorts positions first..last (0 means 1 and the count; a last above the
  // count stops at the count). The form follows the whole array's count:
  // insertion below 10, shell below 100, quick below 1,000,000, else heap.
  bool Sort(const tArrayCompare& compare, uint32_t first = 0, uint32_t last = 0);
  bool SortInsertion(const tArrayCompare& compare, uint32_t first = 0, uint32_t last = 0);

  int32_t LastError() const { return mLastError; }
  // Read by the sorts before each step; a non-zero value stops them with the
  // entries in their old order. Each sort clears it when it starts.
  void SetCancel(uint8_t value) { mCancel = value; }

  uint32_t EntrySize() const { return mEntrySize; }
  uint8_t LinkMode() const { return mLinkMode; }
  uint8_t InitialClass() const { return mInitialClass; }
  uint8_t CurrentClass() const { return mCurrentClass; }
  uint32_t Capacity() const { return mCapacity; }
  uint32_t ChunkWidth() const { return mK; }
  uint32_t BlockBytes() const { return mBlockBytes; }
  // Bytes of link words at the start of each entry (0, one or two link words).
  uint32_t LinkBytes() const {
    return mLinkMode == 3 ? 2 * kLinkSize : (mLinkMode == 1 || mLinkMode == 2) ? kLinkSize : 0;
  }
  uint32_t PayloadSize() const { return mEntrySize - LinkBytes(); }
  void* Payload(void* entry) const { return entry ? static_cast<uint8_t*>(entry) + LinkBytes() : nullptr; }
  const void* Payload(const void* entry) const {
    return entry ? static_cast<const uint8_t*>(entry) + LinkBytes() : nullptr;
  }
  // The link words of an entry (nullptr for a mode without that link).
  void* NextOf(const void* entry) const;
  void* PrevOf(const void* entry) const;

 protected:
  void SetLastError(int32_t code) { mLastError = code; }

  // Clone for a class whose entries own objects: the copy is a T, or the
  // destination must be one, so the copies are finalised by their owner.
  template <class T>
  cArray* CloneAs(cArray* destination) {
    if (destination != nullptr) {
      if (dynamic_cast<T*>(destination) != nullptr) return cArray::Clone(destination);
      mLastError = errPreCondition;
      return nullptr;
    }
    std::unique_ptr<T> copy;
    try {
      copy = std::make_unique<T>();
    } catch (const std::bad_alloc&) {
      mLastError = errArrayCloneNew;
      return nullptr;
    }
    if (cArray::Clone(copy.get()) == nullptr) return nullptr;
    return copy.release();
  }

 private:
  friend class cArrayIterator;
  // One directory row: K slots, of which the first `used` hold entries. The
  // slot array is allocated when the chunk first receives an entry.
  struct rChunk {
    void** slots;
    uint32_t used;
  };
  struct rBlock;
  struct rSlotWalk;

  void SetLayout(uint8_t capacity_class);
  bool ClassFor(uint64_t needed, uint8_t& capacity_class) const;
  bool InsertClass(uint64_t needed, uint8_t& capacity_class) const;
  bool Locate(uint32_t position, uint32_t& chunk, uint32_t& slot) const;
  bool HasNextLink() const { return mLinkMode == 1 || mLinkMode == 3; }
  void SetNext(void* entry, void* next) const;
  void SetPrev(void* entry, void* prev) const;
  void Link(void* before, void* after) const;
  void LinkRun(void* before, void* const* entries, uint32_t n, void* after) const;
  void Relink(uint32_t first, uint32_t last) const;

  bool NewBlock();
  void* TakeEntry();
  void ReleaseEntry(void* entry);
  bool TakeEntries(void** entries, uint32_t n);
  void ReturnEntries(void* const* entries, uint32_t n);
  void FreeBlocks();

  bool EnsureDirectory();
  void FreeDirectory();
  uint32_t AppendChunk() const;
  bool Rebuild(uint8_t capacity_class, uint32_t position, void* const* entries, uint32_t n);
  bool FillSlots(uint32_t start, void* const* entries, uint32_t n);
  bool PlaceAppend(void* const* entries, uint32_t n);
  bool PlaceInsert(uint32_t position, void* const* entries, uint32_t n);
  void* AddEntries(uint32_t position, uint32_t n);

  void FinalizeRange(uint32_t position, uint32_t n);
  void RemoveSlots(uint32_t position, uint32_t n);
  void DropAll();
  bool EachRun(uint32_t count, const std::function<bool(void* entry, uint32_t n)>& step) const;
  bool SortRange(const tArrayCompare& compare, uint32_t first, uint32_t last, bool insertion_only);
  bool AcceptsCopies(const cArray* destination) const;
  bool CopyInto(cArray* destination);
  bool FlowHolds(cFlow* flow, uint32_t count) const;

  int32_t mLastError = 0;
  uint8_t mInitialClass = 6;
  uint8_t mCurrentClass = 6;
  uint8_t mLinkMode = 0;
  uint32_t mSlotBytes = 0;
  uint32_t mBlockBytes = 0;
  uint32_t mEntrySize = 0;
  uint32_t mK = 0;
  uint32_t mCapacity = 0;
  rBlock* mFirstBlock = nullptr;
  rChunk* mDirectory = nullptr;  // mK rows, or nullptr until the first entry
  rBlock* mCurrentBlock = nullptr;
  // The chunk that received the last appended entry (the last chunk holding
  // entries), where appends go on; or -1 when the next append must look for it.
  int64_t mAppendChunk = -1;
  void* mFreeList = nullptr;
  uint32_t mCount = 0;
  uint8_t mCancel = 0;
};

// An array whose entries each hold one C++ object of type T after their link
// words: the objects are constructed when added, destroyed by the finaliser and
// copy-constructed by clones, which are always of the class Self. Objects are
// not raw bytes, so such an array never goes through a flow.
template <class T, class Self>
class cObjectArray : public cArray {
 public:
  cObjectArray(uint8_t capacity_class, uint8_t link_mode)
      : cArray(link_bytes(link_mode) + static_cast<uint32_t>(sizeof(T)), capacity_class, link_mode) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    static_assert(sizeof(T) % alignof(T) == 0 && kLinkSize % alignof(T) == 0);
  }
  // The base destructor would only see its own (empty) finaliser.
  ~cObjectArray() override { Clear(); }

  T& ObjectOf(const void* entry) const { return *static_cast<T*>(const_cast<void*>(Payload(entry))); }
  T* Object(uint32_t position) const {
    void* entry = Get(position);
    return entry != nullptr ? &ObjectOf(entry) : nullptr;
  }
  // Appends an entry holding value; nullptr when the append fails.
  T* AppendObject(T&& value) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    void* entry = Append(1);
    if (entry == nullptr) return nullptr;
    return new (Payload(entry)) T(std::move(value));
  }

  cArray* Clone(cArray* destination = nullptr) override { return CloneAs<Self>(destination); }
  bool Read(cFlow* flow) override {
    SetLastError(flow == nullptr ? errInvariant : errArrayRead);
    return false;
  }
  void FinalizeEntries(void* first, uint32_t count) override {
    void* entry = first;
    for (uint32_t i = 0; i < count && entry != nullptr; ++i) {
      std::destroy_at(&ObjectOf(entry));
      if (i + 1 < count) entry = NextOf(entry);
    }
  }
  bool CopyEntries(const void* source, void* destination, uint32_t count) override {
    const void* from = source;
    void* to = destination;
    uint32_t copied = 0;
    try {
      for (; copied < count && from != nullptr && to != nullptr; ++copied) {
        new (Payload(to)) T(ObjectOf(from));
        from = NextOf(from);
        to = NextOf(to);
      }
    } catch (const std::bad_alloc&) {
    }
    if (copied == count) return true;
    // Nothing of a failed copy stays behind.
    FinalizeEntries(destination, copied);
    return false;
  }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  static constexpr uint32_t link_bytes(uint8_t mode) {
    return mode == 3 ? 2 * kLinkSize : (mode == 1 || mode == 2) ? kLinkSize : 0;
  }
};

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

// ===========================================================================
// Array companions
// ===========================================================================

// Walks a cArray in position order and notices when the array changed under
// it: a step checks that the remembered chunk, slot and entry still stand where
// they stood, and otherwise goes on by position (GoTo of the old position +/- 1).
// Next past the last entry gives nullptr and leaves the iterator unpositioned,
// so the call after that starts again at the first entry.
class cArrayIterator : public cBase {
 public:
  explicit cArrayIterator(cArray* array = nullptr);
  bool Identify(int32_t id) const override { return id == id_cArrayIterator || cBase::Identify(id); }

  // A non-nil array replaces the attached one; the position is reset always.
  virtual void Attach(cArray* array);
  virtual void* First();
  virtual void* Last();
  virtual void* GoTo(uint32_t position);
  virtual void* Next();
  virtual void* Prev();
  virtual uint32_t Index() const { return mPosition; }
  virtual uint32_t Count() const;

 private:
  void Reset();
  bool Holds() const;
  void* StandOn(uint32_t chunk, uint32_t slot, uint32_t position);

  cArray* mArray = nullptr;
  const cArray::rChunk* mChunk = nullptr;
  int64_t mChunkIndex = -1;
  int64_t mSlotIndex = -1;
  void* const* mSlot = nullptr;
  void* mEntry = nullptr;
  uint32_t mPosition = 0;
};

// A list of 8-bit texts: sort, linear find and binary search, with flag 0x800
// for case-insensitive comparison. Entries are a next link and a std::string.
class cCharStringsList : public cObjectArray<std::string, cCharStringsList> {
 public:
  cCharStringsList() : cObjectArray(6, 1) {}

  // The new entry's text, or nullptr when the append fails.
  std::string* Add(std::string_view text);
  // Sorts the whole list by mem_compare with the flags.
  bool Sort(uint16_t flags);
  // The first entry whose text equals the given one; with 0x800 both are
  // compared in their str_trim_upper form.
  std::string* Find(std::string_view text, uint16_t flags) const;
  // Binary search of a list sorted with the same flags; texts are not trimmed.
  std::string* Search(std::string_view text, uint16_t flags) const;
  // The text at a position, or nullptr.
  std::string* Text(uint32_t position) const { return Object(position); }
};

// A stack of single bytes; popping the empty stack gives '$'.
class cPhaseStack : public cArray {
 public:
  cPhaseStack();
  // When the append fails nothing is pushed.
  void Push(uint8_t phase);
  uint8_t Pop();
};

// ===========================================================================
// Embedded-file table
// ===========================================================================

struct rResourceEntry {
  std::string name;
  const void* data = nullptr;
  int32_t size = 0;
};

// Named byte ranges that the program carries; the table neither copies nor
// frees the bytes. Names match in their str_trim_upper form (case and trailing
// blanks do not matter, leading characters do). Entries are a next link and an
// rResourceEntry, in registration order.
class cResources : public cObjectArray<rResourceEntry, cResources> {
 public:
  cResources() : cObjectArray(6, 1) {}
  rResourceEntry* Find(std::string_view name) const;
  // Appends an entry without looking for the name; nullptr when the append
  // fails, the size is negative or there are bytes without data.
  rResourceEntry* Add(std::string_view name, const void* data, int32_t size);
};

// The program's table, nullptr until the first registration.
extern cResources* gResources;
// The first registration of a name wins: a later one returns the first entry.
rResourceEntry* resource_add(std::string_view name, const void* data, int32_t size);
// nullptr while nothing is registered; never creates the table.
rResourceEntry* resource_find(std::string_view name);
// Frees the table at the base unit's stop.
void resources_free();

// ===========================================================================
// Flows
// ===========================================================================

constexpr int64_t cnUndefinedValue = -1;

// The framework's byte stream with 64-bit sizes and offsets. A base cFlow acts
// as an always-empty flow that accepts nothing.
class cFlow : public cException {
 public:
  bool Identify(int32_t id) const override { return id == id_cFlow || cException::Identify(id); }

  virtual cFlow* Clone() { return nullptr; }
  virtual bool Open() { return true; }
  virtual bool OpenAppend() { return true; }
  virtual bool OpenNew() { return true; }
  virtual bool Close() { return true; }
  virtual int64_t Size() { return 0; }
  virtual int64_t Curr() { return 0; }
  virtual bool Eof() { return true; }
  virtual bool Seek(int64_t offset) { return offset == 0; }
  virtual bool IsOpened() { return true; }
  virtual bool IsReadable() { return false; }
  virtual bool IsWritable() { return false; }
  virtual bool IsScalable() { return false; }
  virtual bool Read(void* buffer, int32_t count) { return false; }
  virtual bool Write(const void* buffer, int32_t count) { return false; }
  virtual bool Insert(int32_t count, int64_t offset) { return false; }
  virtual bool Delete(int32_t count, int64_t offset) { return false; }
  virtual bool Crop(int64_t count) { return false; }
  virtual bool SetSize(int64_t size) { return false; }
  virtual bool CopyFrom(cFlow* source, int32_t count) { return false; }
  virtual bool CopyTo(cFlow* target, int32_t count) { return false; }
  virtual int32_t LastIO() { return 0; }
};

// One chunk of a memory flow: capacity bytes at data, of which the first used
// hold the flow's bytes and the rest is kept zero.
struct rMemoryFlowChunk {
  void* next;  // the chunk list's link word
  uint8_t* data;
  int32_t capacity;
  int32_t used;
};

// The chunk list of a memory flow; it owns every chunk's data block. In a flow
// a chunk is capacity and used as 32-bit little-endian words, then the used bytes.
class cMemoryFlowChunk : public cArray {
 public:
  cMemoryFlowChunk();
  ~cMemoryFlowChunk() override;

  rMemoryFlowChunk* Chunk(uint32_t position) const { return static_cast<rMemoryFlowChunk*>(Get(position)); }
  rMemoryFlowChunk* LastChunk() const { return static_cast<rMemoryFlowChunk*>(Last()); }
  static rMemoryFlowChunk* NextChunk(const rMemoryFlowChunk* chunk) {
    return static_cast<rMemoryFlowChunk*>(chunk->next);
  }

  // The copy is (or the destination must be) a cMemoryFlowChunk, so it owns its blocks.
  cArray* Clone(cArray* destination = nullptr) override;
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override;
  // The spare room a stored chunk may claim beyond its used bytes. Spare room
  // is not backed by bytes in the flow, so without a bound a few header bytes
  // could ask for gigabytes; the writer never stores more than this.
  static constexpr int32_t kMaxStoredSpare = 1 << 20;

  // Each entry gets a new block of the capacity read; a used count above the
  // capacity or above the bytes left in the flow, or a capacity more than
  // kMaxStoredSpare above the used count, is refused before allocating.
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override;
  // Stores at most kMaxStoredSpare bytes of spare room, so that every list
  // written reads back.
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override;
  // Capacity and used count come before the data.
  uint32_t MinFlowBytesPerEntry() const override { return 8; }
};

// A flow over a list of memory chunks. It is closed after construction; opening
// makes one chunk of the initial size (a copy of the initial data when there is
// any, else zero bytes). Later writes add chunks rounded up to the chunk size,
// so that many small writes cause few allocations.
class cMemoryFlow : public cFlow {
 public:
  static constexpr int64_t kDefaultChunkSize = 6552;
  // Copies between flows move at most this many bytes at a time.
  static constexpr int32_t kCopyBufferSize = 65520;

  // An empty flow growing in chunks of the default size.
  cMemoryFlow();
  ~cMemoryFlow() override;
  bool Identify(int32_t id) const override { return id == id_cMemoryFlow || cFlow::Identify(id); }

  // Opens over a copy of size bytes of data (none when size is not positive).
  static std::unique_ptr<cMemoryFlow> CreateFrom(const void* data, int64_t size);
  // A fixed flow keeps the size it opens with: a single chunk of exactly size bytes.
  static std::unique_ptr<cMemoryFlow> CreateFixed(bool fixed, int64_t size, const void* data);
  // A positive maximum bounds the size (and the initial size); a chunk size that
  // is not positive means the default one.
  static std::unique_ptr<cMemoryFlow> CreateSized(const void* data, int64_t initial_size, int64_t maximum,
                                                  int64_t chunk_size);

  // A copy with the same settings, open (over a copy of the bytes) exactly when
  // this flow is.
  cMemoryFlow* Clone() override;
  bool Open() override;
  bool OpenAppend() override;
  bool OpenNew() override;
  bool Close() override;
  int64_t Size() override;
  int64_t Curr() override { return mOffset; }
  bool Eof() override;
  bool Seek(int64_t offset) override;
  bool IsOpened() override { return mChunks != nullptr; }
  bool IsReadable() override { return true; }
  bool IsWritable() override { return true; }
  bool IsScalable() override { return !mFixed; }
  bool Read(void* buffer, int32_t count) override;
  bool Write(const void* buffer, int32_t count) override;
  bool Insert(int32_t count, int64_t offset) override;
  bool Delete(int32_t count, int64_t offset) override;
  bool Crop(int64_t count) override;
  bool SetSize(int64_t size) override;
  bool CopyFrom(cFlow* source, int32_t count) override;
  bool CopyTo(cFlow* target, int32_t count) override;
  int32_t LastIO() override;

  // The settings the flow was made with, and its chunks (nullptr while closed).
  const void* InitialData() const { return mInitialData; }
  bool Fixed() const { return mFixed; }
  int64_t InitialSize() const { return mInitialSize; }
  int64_t Maximum() const { return mMaximum; }
  int64_t ChunkSize() const { return mChunkSize; }
  const cMemoryFlowChunk* Chunks() const { return mChunks.get(); }

 protected:
  struct rSettings {
    const void* data = nullptr;
    bool fixed = false;
    int64_t initial_size = 0;
    int64_t maximum = 0;
    int64_t chunk_size = kDefaultChunkSize;
  };
  explicit cMemoryFlow(const rSettings& settings);
  static rSettings FixedSettings(bool fixed, int64_t size, const void* data);

  // The body of Write: raises instead of logging. Every write of the flow's own
  // operations goes through it.
  virtual void WriteBytes(const void* buffer, int32_t count);

 private:
  void OpenChunks(bool copy_data);
  void RequireOpened() const;
  int64_t KnownSize(std::string_view tag) const;
  rMemoryFlowChunk* ChunkAt(int64_t offset, int64_t& start) const;
  void ReplaceChunks(std::unique_ptr<cMemoryFlowChunk> list);
  int64_t CopyOut(int64_t from, int64_t length, uint8_t* destination) const;
  int32_t ChunkCapacity(int64_t bytes) const;
  int64_t Overwrite(const uint8_t* source, int64_t count);
  void Extend(const uint8_t* source, int64_t count);
  void ReadBytes(void* buffer, int32_t count);
  void InsertBytes(int64_t count, int64_t offset);
  void DeleteBytes(int64_t count, int64_t offset);
  void Rebuild(int64_t offset, int64_t inserted, int64_t deleted, std::string_view check_tag);

  const void* mInitialData = nullptr;
  bool mFixed = false;
  std::unique_ptr<cMemoryFlowChunk> mChunks;
  int64_t mInitialSize = 0;
  int64_t mMaximum = 0;
  int64_t mChunkSize = kDefaultChunkSize;
  int64_t mOffset = 0;
  int64_t mLastIO = 0;  // -1 while a copy is under way
  int64_t mSize = 0;    // the sum of the chunks' used counts
  // Where the last chunk lookup ended; see ChunkAt.
  mutable rMemoryFlowChunk* mHint = nullptr;
  mutable int64_t mHintStart = 0;
};

// A memory flow for building text output. It opens with a first chunk of 1,024
// zero bytes that writes at offset 0 overwrite, so the length of what was
// written is Total(), not the size.
class cWriteFlow : public cMemoryFlow {
 public:
  static constexpr int64_t kWriteChunkSize = 1024;

  cWriteFlow();
  static std::unique_ptr<cWriteFlow> CreateFixed(bool fixed, int64_t size, const void* data);

  // Bytes written by successful writes since construction.
  int64_t Total() const { return mTotal; }
  // Both raise exError 287 "{not cWriteFlow.Write}" when the write fails; the
  // failed write itself is in the flow's log.
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);

 protected:
  explicit cWriteFlow(const rSettings& settings) : cMemoryFlow(settings) {}
  void WriteBytes(const void* buffer, int32_t count) override;

 private:
  void WriteOrRaise(std::string_view text);
  int64_t mTotal = 0;
};

// ===========================================================================
// Text helpers
// ===========================================================================

constexpr uint16_t cnCaseInsensitive = 0x800;

// ASCII character classes of the syntaxes the framework reads (markup, SVG,
// file names, chunk types). A byte of a signed char above 127 and a code point
// beyond ASCII belong to none.
constexpr bool is_digit(int32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex_digit(int32_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool is_letter(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Without the trailing run of blanks and NUL bytes.
std::string str_trim_right(std::string_view text);
// Without leading and trailing blanks; NUL bytes are not trimmed.
std::string str_trim(std::string_view text);
// Each byte through the upper-case mapping (a to z only).
std::string str_upper(std::string_view text);
// The key form of case-insensitive lookups: str_upper(str_trim_right(text)).
std::string str_trim_upper(std::string_view text);
uint8_t char_upper(uint8_t c);

// Byte runs; a nullptr run counts as an empty run.
bool mem_equal(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags = 0);
int32_t mem_compare(const void* run1, int64_t length1, const void* run2, int64_t length2, uint32_t flags = 0);
inline bool mem_equal(std::string_view a, std::string_view b, uint32_t flags = 0) {
  return mem_equal(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()), flags);
}
inline int32_t mem_compare(std::string_view a, std::string_view b, uint32_t flags = 0) {
  return mem_compare(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()),
                     flags);
}

// ===========================================================================
// Full strings and text utilities
// ===========================================================================

// A full string is one heap block: an int32 length, then capacity + 1 code
// points of 32 bits (room for capacity code points and a terminating 0). It is
// handled through the address of its first code point; the length is the int32
// just before it. Code points are non-negative, positions 1-based. A full
// string is usable only while gFullStrings holds its block.
int32_t* fullstring_create(int32_t capacity);
// Reallocates to the capacity, keeping the contents; a capacity below the
// length cuts the text. The handle receives the new address.
bool fullstring_resize(int32_t*& handle, int32_t capacity);
int32_t fullstring_length(const int32_t* handle);
// The code point, -1 for nil or a position outside 1..length.
int32_t fullstring_get(const int32_t* handle, int32_t position);
bool fullstring_set(int32_t* handle, int32_t position, int32_t code_point);
// Grows (to step × (length div step + 1) − 1 when the capacity is short) or
// shrinks the text; new code points are blanks (32). A negative length is refused.
bool fullstring_setlength(int32_t*& handle, int32_t length, int32_t step);
bool fullstring_free(int32_t*& handle);

struct rFullStringEntry {
  int32_t* block;  // the heap block, starting with the length word
  int32_t capacity;
};

// The registry of full-string blocks. Entries stay ordered by block address
// (compared as unsigned addresses) for binary search; once a sort fails the
// linear-search flag is set for good and lookups walk the entries instead. The
// registry owns the blocks it holds: stopping it frees those still registered.
class cFullStringEntry : public cArray {
 public:
  cFullStringEntry();
  ~cFullStringEntry() override;

  // The entry of a block, with its 1-based position, or nullptr.
  rFullStringEntry* Find(const int32_t* block, uint32_t* position = nullptr);
  // Restores the address order; a failure sets the linear-search flag.
  void SortByAddress();
  bool LinearSearch() const { return mLinearSearch != 0; }
  void SetLinearSearch() { mLinearSearch = 1; }

  void FinalizeEntries(void* first, uint32_t count) override;
  // A block has exactly one owner: the registry is never cloned, read or written.
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  rFullStringEntry* FindLinear(const int32_t* block, uint32_t* position);
  rFullStringEntry* FindBinary(const int32_t* block, uint32_t* position) const;

  uint8_t mLinearSearch = 0;
};

extern cFullStringEntry* gFullStrings;
// Called by the base unit's start and stop.
void fullstrings_start();
void fullstrings_stop();

// Zero-terminated texts; nullptr counts as empty.
int64_t pchar_length(const char* text);
int64_t wchar_length(const char16_t* text);
int64_t ucs4_length(const int32_t* text);
// A copy including the 0, from mem_alloc (free it with mem_free); nullptr for
// nullptr or when the allocation fails.
char* pchar_duplicate(const char* text);
// nullptr text: target nullptr and true; otherwise target = pchar_duplicate(text)
// and true when that is not nullptr.
bool pchar_duplicate_into(const char* text, char*& target);
std::string str_from_pchar(const char* text);
bool pchar_is_empty(const char* text);
std::string pchar_trim_upper(const char* text);

// 8-bit texts; each returns a new text.
std::string str_fill(char c, int64_t count);
std::string str_remove_char(std::string_view text, char c);
std::string str_double_quotes(std::string_view text);
// "\" appended unless the text is empty or already ends in "\".
std::string path_add_backslash(std::string_view text);
// From the last "." to the end, the dot included; empty without a dot.
std::string str_extension(std::string_view text);
// "||" becomes "~(p)", a "|" before any other character "~)" before it, and a
// "|" at the end "~)".
std::string str_bars_to_markup(std::string_view text);
// Groups a run of digits by threes from the right with "," (or "." when dot).
std::string str_group_thousands(std::string_view digits, bool dot);

// Number formatting flags.
constexpr uint32_t cnFmtGroup = 0x2;          // group thousands
constexpr uint32_t cnFmtZeroFill = 0x4;       // fill the integer part with "0" to the width
constexpr uint32_t cnFmtDotGroups = 0x8;      // "." groups and "," is the decimal mark
constexpr uint32_t cnFmtAutoDecimals = 0x80;  // float_to_str: fewest decimals (0..4) that show the value
// Text to number: flag 8 forces the decimal comma; flag 0x400 saturates type
// codes 11 and 12 at their bounds.
constexpr uint16_t cnReadDecimalComma = 0x8;
constexpr uint16_t cnReadSaturate = 0x400;

// Decimal text; the width counts digits, the "-" comes in front of the fill.
std::string int_to_str(int64_t value, uint32_t flags = 0, int32_t width = 0);
// Fixed-point text rounded to nearest, ties to even. With zero fill or grouping
// the integer part is truncated and the fraction taken to four places first.
std::string float_to_str(double value, uint8_t decimals, uint16_t flags = 0, int32_t width = 0);
// "yes"/"no" for style 8, "on"/"off" for style 9, "true"/"false" otherwise.
std::string bool_to_str(bool value, uint8_t style = 0);
// Keeps only "-" and the digits of the text, anywhere in it ("12.5" reads 125),
// then int_type_check; a text that is then not a number gives 0.
int64_t str_to_int(std::string_view text, uint8_t type, uint8_t mode);
// Hexadecimal, blanks ignored, optional leading "-"; mode 4 keeps the low 32
// bits as a signed value; bad digits give 0.
int64_t hex_to_int(std::string_view text, uint8_t type, uint8_t mode);
// Decimal mark "." unless flag 8 is set or the text holds exactly one "," and
// no "." after it; the other mark is a group mark. 0 for a text that does not read.
double str_to_float(std::string_view text, uint8_t type, uint16_t flags);
bool str_to_bool(std::string_view text);
std::string date_to_str(const rDate& date);  // 24.12.2010
std::string time_to_str(const rTime& time);  // 07:05:09
// "day.month.year" and "hour:minute:second"; the record is cleared first and
// stays cleared for a text of another shape or a part too large for its field.
void str_to_date(std::string_view text, rDate& date);
void str_to_time(std::string_view text, rTime& time);

bool float_equal(double a, double b);  // closer than 1e-14
bool float_near(double a, double b);   // closer than 1e-10
// 1 for exponent 0; 0 for base 0; otherwise 2^(exponent × log2(base)), which
// is NaN for a negative base.
double float_power(double base, double exponent);
uint32_t swap32(uint32_t value);
uint16_t swap16(uint16_t value);

// True when the text has exactly length bytes before its 0 and they match the
// run; false for a nullptr run or text, or a length of 0 or less.
bool mem_equal_text(const void* run, int64_t length, const char* text, uint32_t flags = 0);

// ===========================================================================
// Checksums, limits, rectangles and date spans
// ===========================================================================

// The reflected CRC-32 (polynomial 0xEDB88320) over the bytes. The register is
// neither preset nor inverted: start with 0xFFFFFFFF and invert the result for
// the standard CRC-32.
uint32_t crc32_update(uint32_t crc, const void* data, int32_t length);

// Type codes: 1, 7 signed 32-bit; 2, 8 unsigned 32-bit; 3 signed 8-bit; 4
// unsigned 8-bit; 5 signed 16-bit; 6 unsigned 16-bit; 9, 10 signed 64-bit;
// 11, 12 the 32-bit and 64-bit ranges of the float reader. Mode 10 saturates an
// out-of-range value at the nearer bound; other modes give 0.
constexpr uint8_t cnRangeSaturate = 10;
int64_t int_type_check(uint8_t type, uint8_t mode, int64_t value);
double int_type_max(uint8_t type);
double int_type_min(uint8_t type);
// high when value > high, else low when value < low (high is tested first).
int32_t clamp_int(int32_t value, int32_t low, int32_t high);

struct rRectInt {
  int32_t top;
  int32_t left;
  int32_t right;
  int32_t bottom;

  // Note the argument order: x before y, unlike the fields.
  rRectInt& Init(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_);
  // Each pair of bounds in ascending order; result may be this record.
  void Normalize(rRectInt& result) const;
};

struct rRectDouble {
  double top;
  double left;
  double right;
  double bottom;

  void Init();
  // The record becomes the intersection (also when it is empty); true when
  // that is a valid rectangle. Rectangles touching along an edge give false.
  bool Intersect(const rRectDouble& other);
  bool IsValid() const;
};

// The split of the span from From to To; every value is negative or 0 when To
// is before From.
struct rDateSpan {
  double year_span;           // (To − From) / 365.25
  double month_span;          // (To − From) / 30.4375
  double week_span;           // (To − From) / 7
  double whole_days;          // To − From truncated toward zero
  double hour_span;           // (To − From) × 24
  double minute_span;         // (To − From) × 1,440
  double second_span;         // (To − From) × 86,400
  int32_t years;              // calendar years stepped
  int32_t months;             // calendar months stepped after the years
  int32_t weeks;              // weeks stepped after the months
  int32_t days_after_months;  // weeks × 7 + days
  int32_t days;               // days stepped after the weeks
  int32_t hours;              // of the time-of-day part of the span
  int32_t minutes;
  int32_t seconds;
  uint8_t not_negative;  // 1 when To is not before From

  void Init();
};

// Raises exError 263 for a value outside the date-time range.
void date_span_split(rDateSpan& span, TDateTime from, TDateTime to);

// XOR with the repeating key; applying it twice restores the input. Nothing
// changes for an empty key.
void mem_scramble(void* buffer, int64_t count, std::string_view key);
std::string str_scramble(std::string_view text, std::string_view key);

// ===========================================================================
// Start and stop of the framework's units
// ===========================================================================

// Starts the base unit, then every registered unit in rank order. argv is
// kept for param_str.
void framework_start(int argc = 0, const char* const* argv = nullptr);
// Stops the units framework_start started, in the opposite order, then the base.
void framework_stop();

// A unit above the base registers its start and stop (either may be null) from
// a static initialiser in the file that holds them, so the base knows no unit
// by name and a program runs exactly the units it links. The rank fixes the
// order: a unit ranks above every unit it uses; ranks are unique (a second
// unit on a taken rank stops the program at once). Registering the same start
// again changes nothing. Answers true, to initialise a constant with.
using tUnitStep = void (*)();
bool unit_register(int32_t rank, tUnitStep start, tUnitStep stop);

void qsf_base_start();
void qsf_base_stop();
