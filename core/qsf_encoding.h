// Text encodings: indexed and sequential access to the text points (code
// points) of a text held as 8-, 16- or 32-bit units, whatever holds it; the
// text reader with its insertable expressions "~(...)"; the registries of
// encodings and the unit's error texts.
//
// Every operation that returns a text point returns a negative encoding error
// code (-1..-17) instead when it fails; -2 is the normal end of a walk. No
// operation raises to its caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"

extern int32_t id_cEncoding;

// ===========================================================================
// Error codes and texts
// ===========================================================================

enum : int32_t {
  errEncoding_WrongInputParameters = -1,
  errEncoding_NoDataAtThatPosition = -2,
  errEncoding_TextPointOutOfRange = -3,
  errEncoding_IllegalSourceData = -4,
  errEncoding_DataReadFailure = -5,
  errEncoding_DataWriteFailure = -6,
  errEncoding_InsertableParse = -7,
  errEncoding_SystemFailure = -8,
  errEncoding_ExhaustedUID = -9,
  errEncoding_SignatureExists = -10,
  errEncoding_SourceDataCompatibility = -11,
  errEncoding_CantReAssociate = -12,
  errEncoding_BufferCreate = -13,
  errEncoding_NotAssociated = -14,
  errEncoding_NotFound = -15,
  errEncoding_CantCreate = -16,
  errEncoding_ExistingSession = -17,
};

// Names and texts of -17..-1; every other code goes to base_error_text.
std::unique_ptr<cExceptionString> encoding_error_text(int32_t code);

// ===========================================================================
// Text reader and insertable expressions
// ===========================================================================

class cEncoding;

// Unit widths in bytes.
constexpr uint8_t EU_WIDE = 2;
constexpr uint8_t EU_FULL = 4;

// Kinds of text source, shared by the reader and cEncoding.
enum eSourceKind : uint8_t {
  skNone = 0,
  skCharString = 1,  // 8-bit text (std::string)
  skWideString = 2,  // 16-bit text (std::u16string)
  skFullString = 3,  // UCS-4 full string
  skPChar = 4,       // zero-terminated 8-bit text
  skPWideChar = 5,   // zero-terminated 16-bit text
  skUCS4 = 6,        // zero-terminated 32-bit text
  skFlow = 7,
  skBuffer = 8,
  skEncoding = 9,
};

// Reads the text points of a source one after the other, optionally replacing
// each insertable expression "~(" expression {";" expression} ")" by the text
// points it stands for. The reader does not own its source; it owns the two
// full strings, which text_reader_rewind and text_reader_close (or its
// destruction) free.
struct rTextReader {
  uint8_t kind = skNone;
  const void* source = nullptr;
  int32_t width = 0;        // unit width in bytes
  int32_t length = 0;       // units in the source
  int32_t position = 0;     // 0-based index of the next unit
  int64_t flow_offset = 0;  // where a flow range starts, for rewinding
  bool expand = false;
  int32_t* expression = nullptr;  // full string: the expression being collected
  uint8_t state = 0;              // expansion state 0..8
  int32_t pending = 0;            // value read ahead after a "~" that opened nothing
  int32_t depth = 0;              // nesting of "(" inside the expression
  int32_t blanks = 0;             // blanks at the end of the collected expression
  int32_t terminator = 0;         // ")" or ";" that ended the expression
  int32_t* result = nullptr;      // full string: the expression's text points
  int32_t result_count = 0;       // what rune_insertable_parse returned
  int32_t output_index = 0;       // 1-based index of the next text point handed out

  rTextReader() = default;
  rTextReader(const rTextReader&) = delete;
  rTextReader& operator=(const rTextReader&) = delete;
  ~rTextReader();
};

// Each open routine returns the first text point (-2 for an empty source) or a
// negative code; -1 for a nil reader or source or a bad argument.
int32_t text_reader_open_charstring(const std::string* text, rTextReader* reader, bool expand);
int32_t text_reader_open_widestring(const std::u16string* text, rTextReader* reader, bool expand);
int32_t text_reader_open_fullstring(const int32_t* text, rTextReader* reader, bool expand);
int32_t text_reader_open_pchar(const char* text, rTextReader* reader, bool expand);
int32_t text_reader_open_pwidechar(const char16_t* text, rTextReader* reader, bool expand);
int32_t text_reader_open_ucs4(const int32_t* text, rTextReader* reader, bool expand);
// A byte range of a flow: size bytes from offset, read as little-endian units.
int32_t text_reader_open_flow(cFlow* flow, int32_t width, rTextReader* reader, int64_t offset, int64_t size,
                              bool expand);
int32_t text_reader_open_buffer(const void* first, int32_t width, int64_t count, rTextReader* reader,
                                bool expand);
int32_t text_reader_open_encoding(cEncoding* encoding, rTextReader* reader, bool expand);

// Next text point; -2 at the end, -5 on a read or buffer failure, -1 for nil.
int32_t text_reader_next(rTextReader* reader);
// Next unit without expansion.
int32_t text_reader_raw_next(rTextReader* reader);
// The first text point again; an expression in progress is dropped.
int32_t text_reader_rewind(rTextReader* reader);
int32_t text_reader_length(const rTextReader* reader);
bool text_reader_close(rTextReader* reader);

// Evaluates one insertable expression into result (a full string created on
// the first text point produced). The number of text points produced, or -7.
int32_t rune_insertable_parse(const int32_t* expression, int32_t*& result);

// Shared by the unit's readers: a little-endian unit of 1, 2 or 4 bytes; a
// 32-bit unit above 7FFFFFFF hexadecimal gives -4.
int32_t encoding_unit_from_bytes(const uint8_t* bytes, int32_t width);

// Appends a text point to a full string variable, creating it (capacity 30)
// when it is nil; raises 287 when the full string cannot grow.
void encoding_fullstring_append(int32_t*& text, int32_t value);

// ===========================================================================
// Encodings
// ===========================================================================

// The association of an encoding with its text.
struct rDataSource {
  uint8_t enunit = 0;  // unit width: 0 (no source), 1, EU_WIDE or EU_FULL
  uint8_t kind = skNone;
  uint8_t access = 0;      // 0 read-only, 1 writable, 2 scalable
  bool owned = false;      // the encoding owns the storage (adopted)
  int64_t start = 0;       // first unit: in units for texts, in bytes for flows and buffers
  int64_t base = 0;        // a flow range's byte offset; while adopting the expected units
  int64_t end = 0;         // source size at association (units, or bytes for flows and buffers)
  int32_t count = 0;       // text points
  int32_t position = 0;    // 0-based index of the text point Next returns
  void* source = nullptr;  // the caller's source, or the owned full string
  std::string text8;       // owned 8-bit storage
  std::u16string text16;   // owned 16-bit storage
};

enum : uint8_t { amReadOnly = 0, amWritable = 1, amScalable = 2 };
enum : int32_t { cnPrepareAttach = -11, cnPrepareAdopt = -13 };

class cEncoding : public cBase {
 public:
  cEncoding() = default;
  ~cEncoding() override;
  bool Identify(int32_t id) const override { return id == id_cEncoding || cBase::Identify(id); }

  // Attaching: read-only, no copy; the caller keeps the source alive. Texts
  // held in a variable are read from the variable as it is at each read.
  // Each returns Length or a negative code.
  int32_t AttachCharString(const std::string* text, int32_t start = 0);
  int32_t AttachWideString(const std::u16string* text, int32_t start = 0);
  int32_t AttachFullString(const int32_t* text, int32_t start = 0);
  int32_t AttachPChar(const char* text, int32_t start = 0);
  int32_t AttachPWideChar(const char16_t* text, int32_t start = 0);
  int32_t AttachUCS4(const int32_t* text, int32_t start = 0);
  int32_t AttachFlow(cFlow* flow, int32_t width, int64_t start = 0);
  int32_t AttachFlowRange(cFlow* flow, int32_t width, int64_t base, int64_t size, int64_t start = 0);
  int32_t AttachBuffer(const void* buffer, int32_t width, int64_t end, int64_t start = 0);
  int32_t AttachEncoding(cEncoding* other);

  // Adopting: an owned, modifiable copy in the narrowest unit width that holds
  // its largest text point. skip leading text points are dropped; expand
  // replaces insertable expressions. The number of text points or a code.
  int32_t AdoptCharString(const std::string& text, int32_t skip = 0, bool expand = false);
  int32_t AdoptWideString(const std::u16string& text, int32_t skip = 0, bool expand = false);
  int32_t AdoptFullString(const int32_t* text, int32_t skip = 0, bool expand = false);
  int32_t AdoptPChar(const char* text, int32_t skip = 0, bool expand = false);
  int32_t AdoptPWideChar(const char16_t* text, int32_t skip = 0, bool expand = false);
  int32_t AdoptUCS4(const int32_t* text, int32_t skip = 0, bool expand = false);
  int32_t AdoptFlowRange(cFlow* flow, int32_t width, int64_t base, int64_t size, int64_t start = 0,
                         bool expand = false);
  int32_t AdoptBuffer(const void* buffer, int32_t width, int64_t end, int64_t start = 0, bool expand = false);
  int32_t AdoptEncoding(cEncoding* other, bool expand = false);

  // The feeding session: hands the text points out once, in order, even when
  // other calls move the position in between. It lasts as long as the encoding.
  int32_t DFOpen();
  virtual int32_t DFNext();
  // Feeds up to max text points into points, exactly what as many DFNext
  // calls would answer, but stops after the first negative value (the end or
  // an error), which is stored as well. The number of values stored; 0 for a
  // nil buffer or a max below 1. Readers that take a whole document use it to
  // avoid one call per text point.
  int32_t DFRead(int32_t* points, int32_t max);
  int32_t DFTextPoint() const;
  int32_t DFOffset();
  // Reads count raw bytes of a flow source at a byte offset from the start.
  bool DFRawRead(int64_t offset, int32_t count, void* buffer);

  virtual std::unique_ptr<cEncoding> CreateSame() const;
  virtual std::unique_ptr<cEncoding> Clone(bool deep);
  virtual std::string CodePage() const;
  virtual std::string Signature() const;
  virtual std::string Description() const;
  virtual bool IsReadOnly() const { return mDataSource.access == amReadOnly; }
  virtual bool IsWritable() const { return mDataSource.access != amReadOnly; }
  virtual bool IsScalable() const { return mDataSource.access == amScalable; }
  virtual bool IsAssociated() const {
    return mDataSource.kind >= skCharString && mDataSource.kind <= skEncoding;
  }
  virtual int32_t Decode(int32_t unit) const { return unit; }
  virtual int32_t Encode(int32_t text_point) const { return text_point; }
  // Copies the units (after the code-page text when asked) into buffer; the
  // bytes needed. A size below that is set to 0 and nothing is copied.
  virtual int32_t Export(void* buffer, int32_t& size, bool with_code_page);
  virtual int32_t Length() const;
  virtual int32_t First();
  virtual int32_t Last();
  virtual int32_t Get(int32_t index);
  virtual int32_t GoTo(int32_t index);
  virtual int32_t Position() const;
  virtual int32_t Next();
  virtual int32_t Prev();
  virtual int32_t Modify(int32_t index, int32_t text_point);
  virtual int32_t SetLength(int32_t length, int32_t fill);
  virtual int32_t Insert(int32_t index, int32_t count, int32_t text_point);
  virtual int32_t Delete(int32_t index, int32_t count);
  virtual int32_t MinTextPoint() const;
  virtual int32_t NextTextPoint(int32_t text_point) const;
  virtual int32_t PrevTextPoint(int32_t text_point) const;
  virtual int32_t MaxTextPoint() const;
  virtual int32_t TextPointCount() const;
  virtual bool Detach();
  virtual bool PrepareSource(int32_t mode, uint8_t kind, int64_t expected, int32_t width);
  virtual int32_t AdoptReader(int32_t first, rTextReader& reader);
  virtual int32_t AdoptReaderAt(int32_t first, rTextReader& reader) { return AdoptReader(first, reader); }

  const rDataSource& DataSource() const { return mDataSource; }
  uint8_t UnitWidth() const { return mDataSource.enunit; }

 protected:
  // Converts owned storage to n units of the given width, the places after the
  // current text taking fill; n or -6, the old storage kept on failure.
  int32_t ds_grow_to_encoding_units(int32_t n, int32_t width, int32_t fill);

  rDataSource mDataSource;

 private:
  struct rFeedSession {
    int32_t counter = 1;  // 1-based index of the next text point to feed
    int32_t last = 0;
  };

  template <class Fill>
  int32_t AttachWith(uint8_t kind, int32_t width, Fill&& fill);
  // Attaches a text of length units whose units start at source.
  int32_t AttachText(uint8_t kind, int32_t width, const void* source, int64_t length, int32_t start);
  template <class Open>
  int32_t AdoptWith(uint8_t kind, int64_t expected, int32_t width, int32_t skip, Open&& open);
  bool ReachesThis(const cEncoding* other) const;
  int32_t ReadUnit(int32_t position) const;
  int32_t ReadNext();
  void StoreUnit(int32_t position, int32_t value);
  int32_t Widen(int32_t text_point);
  void ResizeStorage(int32_t length);
  int32_t SyncToSession();
  int32_t FeedUnits(int32_t* points, int32_t max);
  int32_t AdoptBytes(const uint8_t* bytes, int32_t count);
  int32_t ExportUnits(uint8_t* out, int32_t units);

  std::unique_ptr<rFeedSession> mSession;
};

// ===========================================================================
// Registries and free routines
// ===========================================================================

using tEncodingFactory = std::unique_ptr<cEncoding> (*)();
using tSignatureFunc = std::string (*)();

struct rEncodingEntry {
  std::string signature;
  tSignatureFunc signature_func = nullptr;  // produces the signature when set
  tEncodingFactory factory = nullptr;

  std::string Text() const { return signature_func != nullptr ? signature_func() : signature; }
};

// Encodings by signature, kept sorted by the signature's bytes.
class cEncodingEntry : public cArray {
 public:
  cEncodingEntry();
  ~cEncodingEntry() override;

  // The new entry at its sorted place, or nullptr (an equal signature exists,
  // or the entry could not be had).
  rEncodingEntry* Add(std::string_view signature, tSignatureFunc signature_func, tEncodingFactory factory);
  rEncodingEntry* Entry(uint32_t position) const { return static_cast<rEncodingEntry*>(Get(position)); }
  // The entry whose whole signature equals the text (binary search).
  const rEncodingEntry* Find(std::string_view signature) const;
  // An entry that agrees with the bytes over the shorter of the two lengths.
  const rEncodingEntry* FindPrefix(std::string_view bytes) const;

  void FinalizeEntries(void* first, uint32_t count) override;
  // A registry is never copied, read or written: its entries hold texts and
  // code addresses.
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }

 private:
  // Position of the first entry not below the key under the comparison.
  template <class Compare>
  uint32_t LowerBound(Compare&& compare) const;
};

struct rHandleEntry {
  int32_t uid = 0;
  tEncodingFactory factory = nullptr;
};

// Encodings by UID, kept sorted by UID.
class cHandleEntry : public cArray {
 public:
  cHandleEntry();
  rHandleEntry* Add(int32_t uid, tEncodingFactory factory);
  const rHandleEntry* Find(int32_t uid) const;
};

extern cEncodingEntry* gEncodingsBySignature;
extern cHandleEntry* gEncodingsByUID;

void encoding_registries_create();
void encoding_registries_free();

std::unique_ptr<cEncoding> encoding_by_uid(int32_t uid);
int32_t encoding_default_uid();
// A new encoding attached to the flow: by signature when one is given, else by
// the flow's first bytes, else the default. nullptr with *code set on failure.
std::unique_ptr<cEncoding> encoding_attach(cFlow* flow, int32_t width, std::string_view signature = {},
                                           int32_t* code = nullptr);
// All text points as 8-bit text; empty when any is outside 0..255.
void encoding_to_charstring(cEncoding* encoding, std::string& text);

// The Unicode block table that NextTextPoint and PrevTextPoint walk.
struct rUnicodeBlock {
  int32_t first;
  int32_t last;
  const char* name;
};
const rUnicodeBlock* unicode_blocks(size_t& count);

// Start and stop of the unit: its class id and the encoding registries.
void encodings_start();
void encodings_stop();
