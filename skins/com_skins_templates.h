// Text templates: texts that change with the clock, plain characters mixed
// with fields that name a value of the clock or a named value of the skin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_object.h"
#include "skins/com_skins_values.h"

class rSkinObject;

// A text that changes with the clock: plain characters mixed with fields
// written "#name" or "#[name,param,param=value]". A field names a value of the
// clock (the countdown parts, the alarm, event, message and hover texts) or
// refers to a named value of the skin whose text is a template again.

enum eChunkKind : uint8_t {
  ckLiteral = 1,
  ckReference = 2,
  ckText = 3,
  ckEvent = 4,
  ckMessage = 5,
  ckInfo = 6,
  ckYears = 7,
  ckMonths = 8,
  ckWeeks = 9,
  ckDays = 10,
  ckWeekDays = 11,
  ckHours = 12,
  ckMinutes = 13,
  ckSeconds = 14,
  ckAnnualYears = 15,
  ckAnnualSeconds = 22
};
enum eChunkParamKind : uint8_t { cpUnusable = 0, cpText = 1, cpNumber = 2, cpReference = 3 };

class cStringChunks;

struct rChunkParam {
  rChunkParam* next = nullptr;
  std::string name;  // as written
  uint8_t kind = cpUnusable;
  // The unquoted text (cpText), the referred name (cpReference), or the value
  // as written.
  std::string value;
  double number = 0;                      // cpNumber
  std::unique_ptr<cStringChunks> chunks;  // cpReference, filled by resolution
  ~rChunkParam();
};

class cChunkParams : public cSkinList<rChunkParam> {
 public:
  cChunkParams() : cSkinList(3) {}
};

struct rStringChunk {
  rStringChunk* next = nullptr;
  uint8_t kind = ckLiteral;
  std::string text;                       // the literal, or the field name as written
  std::unique_ptr<cStringChunks> chunks;  // ckReference, filled by resolution
  std::unique_ptr<cChunkParams> params;
  ~rStringChunk();
};

class cStringChunks : public cSkinList<rStringChunk> {
 public:
  cStringChunks() : cSkinList(4) {}
  // Callers keep the CRC-32 of the source text here to know when to parse again.
  int32_t tag = 0;
};

// The longest text an expansion produces; the rest is cut off.
constexpr size_t kMaxTemplateText = 65536;

bool has_template_mark(std::string_view text);
// Every name a template field can be written with ("text", "hh", "as", ...),
// in lower case and in the order the reader knows them.
std::vector<std::string> template_field_names();
// Empties the list, parses the text into it and stores the tag.
void parse_string_template(cStringChunks* chunks, std::string_view text, int32_t tag);
// Parses, then resolves the references: first among the top-level entries of
// the list being painted, then among those of the resources branch. Each name
// is looked up once per build, so a reference that loops back, or a second
// reference to a name, expands to nothing. False (logged into owner) on failure.
bool build_string_template(cBase* owner, rSkinObject* skin, cStringChunks* chunks, int32_t tag,
                           std::string_view text);
// Appends the expansion, the texts and spans taken from the skin.
void expand_string_template(std::string& output, const cStringChunks* chunks, rSkinObject* skin);
bool string_template_text(cBase* owner, rSkinObject* skin, const cStringChunks* chunks, std::string& text);
rChunkParam* find_chunk_param(const cChunkParams* params, std::string_view name);
