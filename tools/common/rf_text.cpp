/*
 * Turns parsed Runeform tokens and values into text by walking them once and taking the
 * punctuation and words from a spelling table. rf_token_text is the outermost step: it picks a
 * helper by token kind, and the helpers go down through property lists to rf_value_text, which
 * calls itself again for arrays, records and casts. The table is passed along unchanged, so one
 * walk serves both forms. Nothing is kept between calls.
 */
#include "tools/common/rf_text.h"

#include <cstdint>
#include <cstdio>

#include "core/qsf_base_flow.h"

// One form as a table of strings. What both forms spell alike, such as the "@" between two names
// or the "." in a path, stands in the functions instead. The tables below use designated
// initializers, which must follow the order of declaration here, so a field that moves has to move
// in both tables as well.
struct rRFSpelling {
  // Code points: quotes and backslashes escaped; the number of one outside
  // printable ASCII between code_open and code_close; the text of no text.
  bool escape_quotes;
  const char* code_open;
  const char* code_close;
  const char* no_text;

  // Values.
  const char* none;
  const char* integer;
  // Just another label: rf_value_text prints the number in decimal after it as well.
  const char* hexadecimal;
  const char* real;
  // Significant digits, handed to "%.*g". 17 are enough to tell any two doubles apart; 15 give
  // shorter text, so 0.1 reads "0.1" and not "0.10000000000000001".
  int real_digits;
  const char* yes;
  const char* no;
  const char* data_open;  // data_open, the points, data_close
  const char* data_close;
  const char* id;
  const char* label;
  const char* id_label;
  const char* reference;
  const char* path;
  const char* array_open;
  const char* array_separator;
  const char* array_close;
  // A record as "record " and its property list (false), or as its values
  // between record_open and record_close, each after its name and "=".
  bool record_values;
  const char* record;
  const char* record_open;
  const char* record_separator;
  const char* record_close;
  const char* cast;  // cast, the type's name, "(", the value, ")"

  // Property lists.
  const char* list_open;
  const char* list_separator;
  const char* list_assign;
  // Empty in kRFMarks, where a paired property looks like an unpaired one.
  const char* list_paired;  // after a property the parser paired
  const char* list_close;

  // Tokens. An opener: its word, names_open, the names, names_close, its
  // property list; a named closer: its word, then closer_open, the names and
  // closer_close when it has them.
  const char* unfinished;
  const char* empty;
  const char* control;
  const char* control_count;
  const char* text_open;
  const char* text_close;
  const char* spaces;
  const char* nbsp;
  const char* names_open;
  const char* names_close;
  const char* closer_open;
  const char* closer_close;
  const char* section;
  const char* section_closer;
  const char* properties;
  const char* properties_closer;
  const char* properties_gap;  // between the word and the list
  const char* metadata;
  const char* variable;  // for a variable, whose names follow a "#"
  bool metadata_kind;    // the value kind follows the word
  const char* metadata_type;
  // Metadata closes its names with this and not with names_close, because the type has to come
  // before the closing mark.
  const char* metadata_close;  // after the names and the type
  const char* metadata_gap;    // before the property list
  const char* metadata_assign;
  const char* metadata_array;  // before the array's "["
  const char* metadata_closer;
  const char* structure;
  const char* structure_closer;
  // An insertable that is not named: its word, names_open, what it holds,
  // item_close; an item of no known kind: unknown_item, or when that is
  // null, its tilde count.
  const char* insertable;
  const char* item_close;
  const char* tildes;
  // The one field that may be null; the others are added to strings unchecked.
  const char* unknown_item;
  const char* mark_paren;
  const char* mark_brace;
  // Embedded data: between embedded_open and embedded_close, its bytes
  // (embedded_bytes) or its size.
  bool embedded_bytes;
  const char* embedded_open;
  const char* embedded_close;
  const char* delimiter_open;
  const char* delimiter_close;
};

// A const object at namespace scope is local to its source file by default; the extern declaration
// in the header is what lets other files link to this one.
const rRFSpelling kRFWords = {
    .escape_quotes = true,
    .code_open = "\\u{",
    .code_close = "}",
    .no_text = "",
    .none = "(none)",
    .integer = "int ",
    .hexadecimal = "hex ",
    .real = "double ",
    .real_digits = 17,
    .yes = "bool *",
    .no = "bool !",
    .data_open = "data \"",
    .data_close = "\"",
    .id = "id ",
    .label = "label @",
    .id_label = "id@label ",
    .reference = "ref #",
    .path = "path #",
    .array_open = "[",
    .array_separator = ", ",
    .array_close = "]",
    .record_values = false,
    .record = "record ",
    .record_open = "",
    .record_separator = "",
    .record_close = "",
    .cast = "cast &",
    .list_open = "<",
    .list_separator = "; ",
    .list_assign = " = ",
    .list_paired = " (paired)",
    .list_close = ">",
    .unfinished = "unfinished token of kind ",
    .empty = "empty tag",
    .control = "control kind ",
    .control_count = " count ",
    .text_open = "text \"",
    .text_close = "\"",
    .spaces = "spaces ",
    .nbsp = "no-break spaces ",
    .names_open = " ",
    .names_close = " ",
    .closer_open = " ",
    .closer_close = "",
    .section = "section",
    .section_closer = "section closer",
    .properties = "properties",
    .properties_closer = "properties closer",
    .properties_gap = " ",
    .metadata = "metadata",
    .variable = "variable",
    .metadata_kind = false,
    .metadata_type = " : ",
    .metadata_close = "",
    .metadata_gap = " ",
    .metadata_assign = " = ",
    .metadata_array = " ",
    .metadata_closer = "metadata closer",
    .structure = "structure",
    .structure_closer = "structure closer",
    .insertable = "insertable",
    .item_close = "",
    .tildes = "tildes ",
    .unknown_item = nullptr,
    .mark_paren = "mark ~)",
    .mark_brace = "mark ~}",
    .embedded_bytes = false,
    .embedded_open = "embedded data, ",
    .embedded_close = " bytes",
    .delimiter_open = "embedded delimiter \"",
    .delimiter_close = "\"",
};

// The names bracket here is split over several fields: names_open opens it, and names_close,
// metadata_close or item_close closes it, depending on the token. Changing one of them means
// changing its partners.
const rRFSpelling kRFMarks = {
    .escape_quotes = false,
    .code_open = "\\u",
    .code_close = ";",
    .no_text = "<nil>",
    .none = "_",
    .integer = "i:",
    .hexadecimal = "x:",
    .real = "d:",
    .real_digits = 15,
    .yes = "b:1",
    .no = "b:0",
    .data_open = "s:\"",
    .data_close = "\"",
    .id = "id:",
    .label = "lb:",
    .id_label = "il:",
    .reference = "ref:",
    .path = "path:",
    .array_open = "[",
    .array_separator = ",",
    .array_close = "]",
    .record_values = true,
    .record = "",
    .record_open = "(",
    .record_separator = ",",
    .record_close = ")",
    .cast = "&",
    .list_open = "{",
    .list_separator = ";",
    .list_assign = "=",
    .list_paired = "",
    .list_close = "}",
    .unfinished = "unfinished token of kind ",
    .empty = "E",
    .control = "C",
    .control_count = ",",
    .text_open = "T(",
    .text_close = ")",
    .spaces = "S",
    .nbsp = "N",
    .names_open = "(",
    .names_close = ")",
    .closer_open = "(",
    .closer_close = ")",
    .section = "SEC",
    .section_closer = "/SEC",
    .properties = "P",
    .properties_closer = "/P",
    .properties_gap = "",
    .metadata = "MD",
    .variable = "MD",
    .metadata_kind = true,
    .metadata_type = ":",
    .metadata_close = ")",
    .metadata_gap = "",
    .metadata_assign = "=",
    .metadata_array = "",
    .metadata_closer = "/MD",
    .structure = "ST",
    .structure_closer = "/ST",
    .insertable = "IN",
    .item_close = ")",
    .tildes = "~",
    .unknown_item = "?",
    .mark_paren = "M)",
    .mark_brace = "M}",
    .embedded_bytes = true,
    .embedded_open = "DATA(",
    .embedded_close = ")",
    .delimiter_open = "DELIM(",
    .delimiter_close = ")",
};

namespace {

// "a" and "b" give "a@b"; with an empty second name the "@" goes too.
std::string names_text(const std::string& name1, const std::string& name2) {
  return name2.empty() ? name1 : name1 + "@" + name2;
}

// A cast type "T" with second name "U" and sizes 3 and 4 gives "&T(U)[3,4]". Null dimensions leave
// out the brackets, while an empty list would still print "[]".
std::string type_text(const rRFType& type) {
  std::string text = (type.cast ? "&" : "") + type.name1;
  if (!type.name2.empty()) text += "(" + type.name2 + ")";
  if (type.dimensions != nullptr) {
    text += "[";
    for (const rRFSizeEntry* d = type.dimensions->Head(); d != nullptr; d = d->next)
      text += std::to_string(d->size) + (d->next ? "," : "");
    text += "]";
  }
  return text;
}

// Members are joined by dots, and an index that is itself a path is written by a recursive call:
// "a[2,#b.c].d". The leading "#" or "path:" of the whole path is left to the caller.
std::string path_text(const cRFDeref& path) {
  std::string text;
  for (const rRFDerefMember* m = path.Head(); m != nullptr; m = m->next) {
    text += (text.empty() ? "" : ".") + m->name;
    if (m->indices == nullptr) continue;
    text += "[";
    // Kind 0 is a plain number; for another kind the entry's path is dereferenced, so it must be
    // set.
    for (const rRFIndexEntry* i = m->indices->Head(); i != nullptr; i = i->next)
      text += (i->kind == 0 ? std::to_string(i->number) : "#" + path_text(*i->path)) + (i->next ? "," : "");
    text += "]";
  }
  return text;
}

// The list must not be null. An empty one gives "[]", and nested arrays come back here through
// rf_value_text.
std::string values_text(const rRFSpelling& s, const cRFEntries* list) {
  std::string text = s.array_open;
  for (const rRFEntry* x = list->Head(); x != nullptr; x = x->next)
    text += rf_value_text(s, *x) + (x->next ? s.array_separator : "");
  return text + s.array_close;
}

// An integer 5 cast to "T" reads "cast &T(int 5)" in words and "&T(i:5)" in marks.
std::string cast_text(const rRFSpelling& s, const rRFCast& cast) {
  return s.cast + cast.type_name + "(" + rf_value_text(s, cast.value) + ")";
}

std::string data_text(const rRFSpelling& s, cEncoding* encoding) {
  return s.data_open + rf_points_text(s, encoding) + s.data_close;
}

// Reads from the start wherever the flow stood, so its position is moved by the call. A size of
// zero or less gives an empty string without a read.
std::string bytes_of(cFlow* flow) {
  int64_t size = flow->Size();
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  flow->Seek(0);
  if (size > 0) flow->Read(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

// In words "section a <x = int 1>", in marks "SEC(a){x=i:1}". A null list adds nothing after
// names_close. Turning names_open into a std::string makes the first "+" join text, since two char
// pointers cannot be added.
std::string opener_text(const rRFSpelling& s, const char* word, bool reference, const std::string& name1,
                        const std::string& name2, const cRFProperties* list) {
  return word + std::string(s.names_open) + (reference ? "#" : "") + names_text(name1, name2) +
         s.names_close + rf_properties_text(s, list);
}

// A template because section, metadata and structure payloads are different types that share the
// fields name1 and name2. A null payload is a closer without names and gives the bare word.
template <class tPayload>
std::string closer_text(const rRFSpelling& s, const char* word, const tPayload* payload) {
  if (payload == nullptr) return word;
  return word + std::string(s.closer_open) + names_text(payload->name1, payload->name2) + s.closer_close;
}

// For an insertable without names of its own: the path a.b reads "insertable path #a.b" or
// "IN(path:a.b)".
std::string item_text(const rRFSpelling& s, const std::string& held) {
  return s.insertable + std::string(s.names_open) + held + s.item_close;
}

// item_kind decides which member is filled, and the cast and path cases dereference theirs
// unchecked. Tildes break out to the last line, and so does an unknown kind when the table has no
// unknown_item, so kRFWords shows its tilde count.
std::string insertable_text(const rRFSpelling& s, const rRFT_INSERTABLE& in) {
  switch (in.item_kind) {
    case RF_ITEM_NAMED:
      return opener_text(s, s.insertable, in.reference, in.name1, in.name2, in.properties.get());
    case RF_ITEM_CAST:
      return item_text(s, cast_text(s, *in.cast));
    case RF_ITEM_DEREF:
      return item_text(s, s.path + path_text(*in.deref));
    case RF_ITEM_DATA:
      return item_text(s, data_text(s, in.data.get()));
    case RF_ITEM_TILDES:
      break;
    default:
      if (s.unknown_item != nullptr) return item_text(s, s.unknown_item);
  }
  return item_text(s, s.tildes + std::to_string(in.tildes));
}

// The order is fixed: word, names, type, property list, then value or array. A variable "a" of
// type "T" with value_kind 1 and the integer 1 reads "variable #a : T = int 1" in words and
// "MD1(#a:T)=i:1" in marks.
std::string metadata_text(const rRFSpelling& s, const rRFT_METADATA& md) {
  std::string text = md.variable ? s.variable : s.metadata;
  if (s.metadata_kind) text += std::to_string(md.value_kind);
  text += s.names_open;
  if (md.variable) text += "#";
  text += names_text(md.name1, md.name2);
  if (md.type != nullptr) text += s.metadata_type + type_text(*md.type);
  text += s.metadata_close;
  // The null test is needed even though rf_properties_text accepts null, because the gap before
  // the list would otherwise be printed alone.
  if (md.properties != nullptr) text += s.metadata_gap + rf_properties_text(s, md.properties.get());
  if (md.entry != nullptr) text += s.metadata_assign + rf_value_text(s, *md.entry);
  if (md.array != nullptr) text += s.metadata_array + values_text(s, md.array.get());
  return text;
}

// Kinds whose token always carries a payload once it is complete.
bool needs_payload(uint8_t kind) {
  // Closers of sections, structures and properties are not listed, since they may come without a
  // payload; a metadata closer is. Spaces keep their count in the token itself. A new kind whose
  // case in rf_token_text reads its payload unchecked belongs in this list.
  switch (kind) {
    case RFT_CONTROL:
    case RFT_TEXT:
    case RFT_SECTION:
    case RFT_PROPERTIES:
    case RFT_METADATA:
    case RFT_METADATA_CLOSE:
    case RFT_STRUCTURE:
    case RFT_INSERTABLE:
    case RFT_EMBEDDED:
    case RFT_EMBEDDED_DELIMITER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string rf_points_text(const rRFSpelling& s, cEncoding* encoding) {
  if (encoding == nullptr) return s.no_text;
  std::string text;
  const int32_t length = encoding->Length();
  // Positions in an encoding count from 1, so the last one is length itself.
  for (int32_t i = 1; i <= length; ++i) {
    const int32_t c = encoding->Get(i);
    // Keeps a quote in the text from looking like the closing quote, and a backslash from looking
    // like the start of a code.
    if (s.escape_quotes && (c == '"' || c == '\\')) text += '\\';
    if (c >= 32 && c < 127)
      text += static_cast<char>(c);
    else
      text += s.code_open + std::to_string(c) + s.code_close;
  }
  return text;
}

// kind says which part of the payload may be read, so each case touches just its own. Arrays,
// records and casts recurse, as deep as the value is nested.
std::string rf_value_text(const rRFSpelling& s, const rRFEntry& e) {
  switch (e.kind) {
    case ET_NONE:
      return s.none;
    case ET_INTEGER:
      return (e.hexadecimal ? s.hexadecimal : s.integer) + std::to_string(e.payload.integer);
    case ET_DOUBLE: {
      char buffer[64];
      // 17 digits with sign, point and exponent take 24 characters at most, well inside the
      // buffer.
      std::snprintf(buffer, sizeof buffer, "%.*g", s.real_digits, e.payload.real);
      return s.real + std::string(buffer);
    }
    case ET_BOOLEAN:
      return e.payload.boolean ? s.yes : s.no;
    case ET_DATA:
      return data_text(s, e.Data());
    case ET_ID:
      return s.id + *e.Text();
    case ET_LABEL:
      return s.label + *e.Text();
    case ET_IDLABEL:
      return s.id_label + *e.Text();
    case ET_REFERENCE:
      return s.reference + *e.Text();
    case ET_DEREF:
      return s.path + path_text(*e.Deref());
    case ET_ARRAY:
      return values_text(s, e.Array());
    case ET_RECORD: {
      // In words a record is shown as a property list, "record <x = int 1>". In marks the code
      // below writes the values, "(x=i:1,i:2)", where the second property has no name and so no
      // "=".
      if (!s.record_values) return s.record + rf_properties_text(s, e.Record());
      std::string text = s.record_open;
      for (const rRFProperty* p = e.Record()->Head(); p != nullptr; p = p->next) {
        if (!p->name.empty()) text += p->name + "=";
        text += rf_value_text(s, p->value) + (p->next ? s.record_separator : "");
      }
      return text + s.record_close;
    }
    case ET_CAST:
      return cast_text(s, *e.Cast());
    default:
      return "?";
  }
}

// A null list and an empty one differ: the first gives "", the second "<>" or "{}". That lets a
// comparison of texts tell a missing list from one without properties.
std::string rf_properties_text(const rRFSpelling& s, const cRFProperties* list) {
  if (list == nullptr) return "";
  std::string text = s.list_open;
  for (const rRFProperty* p = list->Head(); p != nullptr; p = p->next) {
    text += (p->reference ? "#" : "") + p->name;
    if (p->type != nullptr) text += ":" + type_text(*p->type);
    // A property without a value shows its name alone, as "a" does in "<a; b = int 1>"; the
    // "(none)" of the table does not appear here.
    if (p->value.kind != ET_NONE) text += s.list_assign + rf_value_text(s, p->value);
    if (p->pair != nullptr) text += s.list_paired;
    if (p->next) text += s.list_separator;
  }
  return text + s.list_close;
}

// Has to come before the switch, whose cases for these kinds use the payload without a test. The
// kind is given as a number.
std::string rf_token_text(const rRFSpelling& s, const rRFToken& t) {
  // A parse that failed may leave its last token unfinished.
  if (t.payload == nullptr && needs_payload(t.kind)) return s.unfinished + std::to_string(t.kind);
  switch (t.kind) {
    case RFT_EMPTY:
      return s.empty;
    case RFT_CONTROL:
      // Run kind 1 and count 2 read "control kind 1 count 2" or "C1,2".
      return s.control + std::to_string(t.Control()->run_kind) + s.control_count +
             std::to_string(t.Control()->count);
    case RFT_TEXT:
      return s.text_open + rf_points_text(s, t.Text()) + s.text_close;
    case RFT_SPACE:
      return s.spaces + std::to_string(t.count);
    case RFT_NBSP:
      return s.nbsp + std::to_string(t.count);
    case RFT_SECTION:
      return opener_text(s, s.section, false, t.Section()->name1, t.Section()->name2,
                         t.Section()->properties.get());
    case RFT_SECTION_CLOSE:
      // The payload is tested before Section() is called, so a closer without names goes on as
      // null and prints its word alone.
      return closer_text(s, s.section_closer, t.payload ? t.Section() : nullptr);
    case RFT_PROPERTIES:
      return s.properties + std::string(s.properties_gap) + rf_properties_text(s, t.Properties());
    case RFT_PROPERTIES_CLOSE:
      // Without a payload the word stands alone; going on would add the gap and leave a space at
      // the end in words.
      if (t.payload == nullptr) return s.properties_closer;
      return s.properties_closer + std::string(s.properties_gap) + rf_properties_text(s, t.Properties());
    case RFT_METADATA:
      return metadata_text(s, *t.Metadata());
    case RFT_METADATA_CLOSE:
      // Needs no payload test here, as the check at the top has already turned away a metadata
      // closer without one.
      return closer_text(s, s.metadata_closer, t.Metadata());
    case RFT_STRUCTURE: {
      const rRFT_STRUCTURE* st = t.Structure();
      return opener_text(s, s.structure, st->reference, st->name1, st->name2, st->properties.get());
    }
    case RFT_STRUCTURE_CLOSE:
      return closer_text(s, s.structure_closer, t.payload ? t.Structure() : nullptr);
    case RFT_INSERTABLE:
      return insertable_text(s, *t.Insertable());
    case RFT_MARK_PAREN:
      return s.mark_paren;
    case RFT_MARK_BRACE:
      return s.mark_brace;
    case RFT_EMBEDDED:
      // In marks the bytes go in unescaped, zeros and line breaks included, so the result must be
      // handled by its length and not as a C string. In words the size stands in for them.
      if (s.embedded_bytes)
        return s.embedded_open + bytes_of(static_cast<cFlow*>(t.Embedded())) + s.embedded_close;
      return s.embedded_open + std::to_string(t.Embedded()->Size()) + s.embedded_close;
    case RFT_EMBEDDED_DELIMITER:
      return s.delimiter_open + rf_points_text(s, t.Text()) + s.delimiter_close;
    default:
      return "?";
  }
}
