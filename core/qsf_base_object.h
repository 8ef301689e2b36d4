// The framework's root: the cBase class with its class identities, raw heap
// blocks and the framework signature.
//
// Conventions used throughout the framework:
//  - positions are 1-based and 0 means none;
//  - public operations of framework objects never throw: a failed step raises
//    exError inside, the operation's guard logs it into the object's exception
//    log and the caller sees false, nullptr or -1;
//  - case-insensitive means both sides upper-cased by the fixed ASCII mapping
//    (a to z only), selected by flag 0x800 wherever an operation takes flags.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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
