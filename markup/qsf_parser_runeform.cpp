// Token model of the Runeform parser: the owning lists, the payload records and
// the parser's public operations. The reading itself is in
// qsf_parser_runeform_read.cpp.
#include "markup/qsf_parser_runeform.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform_arena.h"

namespace {

// Stores parsed Runeform content as tagged records, in which a kind selects the type behind an
// untyped payload. Accessors check the kind before casting, and the clearing code uses it to pick
// the matching release. Text may stay packed in the arena until text_of_slot builds its encoding
// on first request. cRuneformTokens creates and links the tokens and frees what they own, taking
// their storage from the parser's arena when it has one. Open checks a flow, attaches an encoding
// to it and passes that to OpenEncoding.
const rErrorTextEntry kRuneformErrors[] = {
    {errRuneformParser, "errRuneformParser", "Runeform parser failure."},
    {errRuneformSyntaxError, "errRuneformSyntaxError", "Unexpected syntax input."},
    {errRuneformUnfinishedTag, "errRuneformUnfinishedTag", "Encountered an unfinished Runeform Tag."},
    {errRuneformTooLarge, "errRuneformTooLarge", "The document needs more items than the parser allows."},
};

}  // namespace

std::unique_ptr<cExceptionString> runeform_error_text(int32_t code) {
  // The two codes are those of the first and last table entries, so an entry added at either end
  // has to be matched here.
  return unit_error_text(code, runeform_error_text, errRuneformParser, errRuneformTooLarge, kRuneformErrors,
                         std::size(kRuneformErrors));
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void rRFEntry::Clear() {
  // The payload is untyped, so each owning kind must be deleted as the type it was created with. A
  // new owning kind needs a case here as well as an accessor, or its object leaks.
  switch (kind) {
    case ET_DATA:
      // Packed text is arena memory and not an object of its own; only an unpacked encoding is
      // deleted.
      if (!rf_is_packed_text(payload.object)) rf_delete_text(static_cast<cEncoding*>(payload.object));
      break;
    case ET_ID:
    case ET_LABEL:
    case ET_IDLABEL:
    case ET_REFERENCE:
      rf_delete_string(static_cast<std::string*>(payload.object));
      break;
    case ET_DEREF:
      delete static_cast<cRFDeref*>(payload.object);
      break;
    case ET_ARRAY:
      delete static_cast<cRFEntries*>(payload.object);
      break;
    case ET_RECORD:
      delete static_cast<cRFProperties*>(payload.object);
      break;
    case ET_CAST:
      delete static_cast<rRFCast*>(payload.object);
      break;
    default:
      break;
  }
  // With the kind reset, a second Clear frees nothing.
  kind = ET_NONE;
  hexadecimal = 0;
  payload.integer = 0;
}

// Moves ownership without copying the payload. Because Clear runs first, other must be neither
// this entry nor something this entry owns, or it would be destroyed before it is read.
void rRFEntry::TakeFrom(rRFEntry& other) {
  Clear();
  kind = other.kind;
  hexadecimal = other.hexadecimal;
  payload = other.payload;
  // The source gives up its payload, so that just one of the two entries frees it.
  other.kind = ET_NONE;
  other.hexadecimal = 0;
  other.payload.integer = 0;
}

const std::string* rRFEntry::Text() const {
  bool text = kind == ET_ID || kind == ET_LABEL || kind == ET_IDLABEL || kind == ET_REFERENCE;
  return text ? static_cast<const std::string*>(payload.object) : nullptr;
}
namespace {

// The encoding of a text payload slot, made from its packed bytes on the
// first request. Readers on several threads may ask at once: one encoding
// wins the slot. nullptr when the encoding cannot be had.
cEncoding* text_of_slot(void* const& payload) {
  // The accessors are const, yet the first request replaces the packed pointer with the built
  // encoding. The cast allows that write and atomic_ref makes it usable from several threads.
  std::atomic_ref<void*> slot(const_cast<void*&>(payload));
  // Acquire pairs with the release in the exchange below: a thread that sees the new pointer also
  // sees the finished encoding behind it.
  void* stored = slot.load(std::memory_order_acquire);
  if (!rf_is_packed_text(stored)) return static_cast<cEncoding*>(stored);
  cEncoding* text = nullptr;
  try {
    text = rf_unpack_text(stored);
  } catch (const std::exception&) {
    // The slot still holds the packed bytes, so a later request tries again.
    return nullptr;
  }
  // The packed bytes stay in the arena, released with the rest.
  if (slot.compare_exchange_strong(stored, text, std::memory_order_acq_rel, std::memory_order_acquire))
    return text;
  // Another thread was first. The failed exchange has put its pointer into stored, so this copy is
  // dropped and every caller gets the same encoding.
  rf_delete_text(text);
  return static_cast<cEncoding*>(stored);
}

}  // namespace

cEncoding* rRFEntry::Data() const {
  return kind == ET_DATA ? text_of_slot(payload.object) : nullptr;
}
cRFDeref* rRFEntry::Deref() const {
  // As with the other accessors, the pointer is on loan: the entry keeps ownership, and Clear ends
  // its life.
  return kind == ET_DEREF ? static_cast<cRFDeref*>(payload.object) : nullptr;
}
cRFEntries* rRFEntry::Array() const {
  return kind == ET_ARRAY ? static_cast<cRFEntries*>(payload.object) : nullptr;
}
cRFProperties* rRFEntry::Record() const {
  return kind == ET_RECORD ? static_cast<cRFProperties*>(payload.object) : nullptr;
}
rRFCast* rRFEntry::Cast() const {
  return kind == ET_CAST ? static_cast<rRFCast*>(payload.object) : nullptr;
}

// Out of line because the lists they own are complete only here.
rRFType::rRFType() = default;
rRFType::~rRFType() = default;
rRFDerefMember::rRFDerefMember() = default;
rRFDerefMember::~rRFDerefMember() = default;
rRFIndexEntry::rRFIndexEntry() = default;
rRFIndexEntry::~rRFIndexEntry() = default;
rRFT_INSERTABLE::rRFT_INSERTABLE() = default;
rRFT_INSERTABLE::~rRFT_INSERTABLE() = default;
rRFTagMap::rRFTagMap() = default;
rRFTagMap::~rRFTagMap() = default;

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

const rRFT_CONTROL* rRFToken::Control() const {
  return kind == RFT_CONTROL ? static_cast<const rRFT_CONTROL*>(payload) : nullptr;
}
cEncoding* rRFToken::Text() const {
  if (kind != RFT_TEXT && kind != RFT_EMBEDDED_DELIMITER) return nullptr;
  return text_of_slot(payload);
}
rRFT_SECTION* rRFToken::Section() const {
  // Opening and closing tokens carry the same payload type, and each frees its own. One payload
  // must therefore not be given to both, or it would be deleted twice.
  return kind == RFT_SECTION || kind == RFT_SECTION_CLOSE ? static_cast<rRFT_SECTION*>(payload) : nullptr;
}
cRFProperties* rRFToken::Properties() const {
  return kind == RFT_PROPERTIES || kind == RFT_PROPERTIES_CLOSE ? static_cast<cRFProperties*>(payload)
                                                                : nullptr;
}
rRFT_METADATA* rRFToken::Metadata() const {
  return kind == RFT_METADATA || kind == RFT_METADATA_CLOSE ? static_cast<rRFT_METADATA*>(payload) : nullptr;
}
rRFT_STRUCTURE* rRFToken::Structure() const {
  return kind == RFT_STRUCTURE || kind == RFT_STRUCTURE_CLOSE ? static_cast<rRFT_STRUCTURE*>(payload)
                                                              : nullptr;
}
rRFT_INSERTABLE* rRFToken::Insertable() const {
  return kind == RFT_INSERTABLE ? static_cast<rRFT_INSERTABLE*>(payload) : nullptr;
}
cWriteFlow* rRFToken::Embedded() const {
  return kind == RFT_EMBEDDED ? static_cast<cWriteFlow*>(payload) : nullptr;
}

rRFToken* cRuneformTokens::Add(uint8_t kind) {
  void* place = nullptr;
  try {
    // Clear relies on the same test of mArena to know whether a token's storage is to be freed
    // singly.
    place = mArena != nullptr ? mArena->Allocate(sizeof(rRFToken)) : rf_store_allocate(sizeof(rRFToken));
  } catch (const std::bad_alloc&) {
    raise_error(errNEnoughMem, "{cRuneformTokens.Add}");
  }
  // Zero-filled storage is a valid empty token.
  std::memset(place, 0, sizeof(rRFToken));
  auto* token = static_cast<rRFToken*>(place);
  token->kind = kind;
  // The token joins the list with its payload still null; the caller fills it in, and it must fit
  // the kind set here.
  Link(token);
  return token;
}

namespace {

// Mirrors the accessors of rRFToken: the type deleted for a kind must be the one its accessor
// casts to. Kinds not listed own nothing that is released here.
void token_free_payload(rRFToken& token) {
  switch (token.kind) {
    case RFT_CONTROL:
      delete static_cast<rRFT_CONTROL*>(token.payload);
      break;
    case RFT_TEXT:
    case RFT_EMBEDDED_DELIMITER:
      if (!rf_is_packed_text(token.payload)) rf_delete_text(static_cast<cEncoding*>(token.payload));
      break;
    case RFT_SECTION:
    case RFT_SECTION_CLOSE:
      delete static_cast<rRFT_SECTION*>(token.payload);
      break;
    case RFT_PROPERTIES:
    case RFT_PROPERTIES_CLOSE:
      delete static_cast<cRFProperties*>(token.payload);
      break;
    case RFT_METADATA:
    case RFT_METADATA_CLOSE:
      delete static_cast<rRFT_METADATA*>(token.payload);
      break;
    case RFT_STRUCTURE:
    case RFT_STRUCTURE_CLOSE:
      delete static_cast<rRFT_STRUCTURE*>(token.payload);
      break;
    case RFT_INSERTABLE:
      delete static_cast<rRFT_INSERTABLE*>(token.payload);
      break;
    case RFT_EMBEDDED:
      delete static_cast<cWriteFlow*>(token.payload);
      break;
    default:
      break;
  }
  token.payload = nullptr;
}

}  // namespace

void cRuneformTokens::Clear() noexcept {
  for (rRFToken* token = mHead; token != nullptr;) {
    // Read before the token goes, since its storage may be freed below.
    rRFToken* next = token->next;
    token_free_payload(*token);
    // No token destructor runs, so the map and the payload are released by hand, even when the
    // token itself lies in the arena.
    delete token->map;
    // Arena tokens are not freed one by one; their memory goes with the arena.
    if (mArena == nullptr) rf_store_free(token);
    token = next;
  }
  mHead = mTail = nullptr;
  mCount = 0;
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

cParserRuneform::cParserRuneform(bool source_map)
    : mArena(std::make_unique<cRFArena>()), mTokens(mArena.get()), mSourceMap(source_map ? 1 : 0) {}

// The tokens lie in the arena, so mArena has to outlive mTokens. Members are destroyed in reverse
// order of declaration, which makes their order in the class matter.
cParserRuneform::~cParserRuneform() = default;

bool cParserRuneform::Open(cFlow* flow, const tRuneformProgress& progress) {
  // Once open, a further call succeeds without looking at its flow or progress arguments.
  if (mOpened) return true;
  return guard(this, false, [&] {
    // The null test has to precede IsOpened, which is called through the pointer.
    if (flow == nullptr) raise_unit_error(errRuneformParser, runeform_error_text, "{flow=NIL}");
    if (!flow->IsOpened()) raise_unit_error(errRuneformParser, runeform_error_text, "{not flow.IsOpened}");
    int32_t code = 0;
    std::unique_ptr<cEncoding> encoding = encoding_attach(flow, 1, {}, &code);
    if (encoding == nullptr)
      raise_unit_error(errRuneformParser, runeform_error_text, "{not encoding_attach(flow,1)}");
    // The encoding belongs to this call and is destroyed when it ends, so OpenEncoding has it on
    // loan only.
    return OpenEncoding(encoding.get(), progress);
  });
}
