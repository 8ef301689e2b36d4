// rfdump FILE: prints the token tree of a Runeform document, one token a line,
// indented between openers and their closers, with names, typed values and
// the partners the parser paired. Exit code 0 when the document parses, 1 on a
// parse error (the log is printed) or when the file cannot be read, 2 on a
// usage error.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_units.h"
#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform.h"
#include "tools/common/tool_support.h"

namespace {

const rTool kTool = {
    "rfdump", "FILE",
    "Prints the token tree of a Runeform document, one token a line, with the partners the parser "
    "paired."};

// Deeper than this, a line shows its depth as a number: indenting by two
// spaces a level would make a deeply nested document print a quadratic amount.
constexpr int kMaxIndentDepth = 16;

std::string indent_of(int depth) {
  if (depth <= kMaxIndentDepth) return std::string(static_cast<size_t>(depth) * 2, ' ');
  return std::string(static_cast<size_t>(kMaxIndentDepth) * 2, ' ') + "(depth " + std::to_string(depth) +
         ") ";
}

std::map<const void*, size_t> gNumbers;  // token and payload addresses by token number

std::string number_of(const void* address) {
  auto found = gNumbers.find(address);
  return found == gNumbers.end() ? "?" : "#" + std::to_string(found->second);
}

std::string quoted_points(cEncoding* encoding) {
  std::string text = "\"";
  int32_t length = encoding != nullptr ? encoding->Length() : 0;
  for (int32_t i = 1; i <= length; ++i) {
    int32_t c = encoding->Get(i);
    if (c == '"' || c == '\\') text += '\\';
    if (c >= 32 && c < 127)
      text += static_cast<char>(c);
    else
      text += "\\u{" + std::to_string(c) + "}";
  }
  return text + "\"";
}

std::string path_text(const cRFDeref& path) {
  std::string text;
  for (const rRFDerefMember* m = path.Head(); m != nullptr; m = m->next) {
    text += (text.empty() ? "" : ".") + m->name;
    if (m->indices == nullptr) continue;
    text += "[";
    for (const rRFIndexEntry* i = m->indices->Head(); i != nullptr; i = i->next)
      text += (i->kind == 0 ? std::to_string(i->number) : "#" + path_text(*i->path)) + (i->next ? "," : "");
    text += "]";
  }
  return text;
}

std::string properties_text(const cRFProperties* list);

std::string value_text(const rRFEntry& e) {
  switch (e.kind) {
    case ET_NONE:
      return "(none)";
    case ET_INTEGER:
      return (e.hexadecimal ? "hex " : "int ") + std::to_string(e.payload.integer);
    case ET_DOUBLE: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "double %.17g", e.payload.real);
      return buffer;
    }
    case ET_BOOLEAN:
      return e.payload.boolean ? "bool *" : "bool !";
    case ET_DATA:
      return "data " + quoted_points(e.Data());
    case ET_ID:
      return "id " + *e.Text();
    case ET_LABEL:
      return "label @" + *e.Text();
    case ET_IDLABEL:
      return "id@label " + *e.Text();
    case ET_REFERENCE:
      return "ref #" + *e.Text();
    case ET_DEREF:
      return "path #" + path_text(*e.Deref());
    case ET_ARRAY: {
      std::string text = "[";
      for (const rRFEntry* x = e.Array()->Head(); x != nullptr; x = x->next)
        text += value_text(*x) + (x->next ? ", " : "");
      return text + "]";
    }
    case ET_RECORD:
      return "record " + properties_text(e.Record());
    case ET_CAST:
      return "cast &" + e.Cast()->type_name + "(" + value_text(e.Cast()->value) + ")";
    default:
      return "?";
  }
}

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

std::string properties_text(const cRFProperties* list) {
  if (list == nullptr) return "";
  std::string text = "<";
  for (const rRFProperty* p = list->Head(); p != nullptr; p = p->next) {
    text += (p->reference ? "#" : "") + p->name;
    if (p->type != nullptr) text += ":" + type_text(*p->type);
    if (p->value.kind != ET_NONE) text += " = " + value_text(p->value);
    if (p->pair != nullptr) text += " (paired)";
    if (p->next) text += "; ";
  }
  return text + ">";
}

std::string names_text(const std::string& name1, const std::string& name2) {
  return name2.empty() ? name1 : name1 + "@" + name2;
}

// Kinds whose token always carries a payload once it is complete.
bool needs_payload(uint8_t kind) {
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

std::string token_text(const rRFToken& t) {
  // A parse that failed may leave its last token unfinished.
  if (t.payload == nullptr && needs_payload(t.kind))
    return "unfinished token of kind " + std::to_string(t.kind);
  switch (t.kind) {
    case RFT_EMPTY:
      return "empty tag";
    case RFT_CONTROL:
      return "control kind " + std::to_string(t.Control()->run_kind) + " count " +
             std::to_string(t.Control()->count);
    case RFT_TEXT:
      return "text " + quoted_points(t.Text());
    case RFT_SPACE:
      return "spaces " + std::to_string(t.count);
    case RFT_NBSP:
      return "no-break spaces " + std::to_string(t.count);
    case RFT_SECTION:
      return "section " + names_text(t.Section()->name1, t.Section()->name2) + " " +
             properties_text(t.Section()->properties.get());
    case RFT_SECTION_CLOSE:
      return t.payload ? "section closer " + names_text(t.Section()->name1, t.Section()->name2)
                       : "section closer";
    case RFT_PROPERTIES:
      return "properties " + properties_text(t.Properties());
    case RFT_PROPERTIES_CLOSE:
      return t.payload ? "properties closer " + properties_text(t.Properties()) : "properties closer";
    case RFT_METADATA: {
      const rRFT_METADATA* md = t.Metadata();
      std::string text =
          std::string(md->variable ? "variable #" : "metadata ") + names_text(md->name1, md->name2);
      if (md->type != nullptr) text += " : " + type_text(*md->type);
      if (md->properties != nullptr) text += " " + properties_text(md->properties.get());
      if (md->entry != nullptr) text += " = " + value_text(*md->entry);
      if (md->array != nullptr) {
        text += " [";
        for (const rRFEntry* x = md->array->Head(); x != nullptr; x = x->next)
          text += value_text(*x) + (x->next ? ", " : "");
        text += "]";
      }
      return text;
    }
    case RFT_METADATA_CLOSE:
      return "metadata closer " + names_text(t.Metadata()->name1, t.Metadata()->name2);
    case RFT_STRUCTURE: {
      const rRFT_STRUCTURE* st = t.Structure();
      return "structure " + std::string(st->reference ? "#" : "") + names_text(st->name1, st->name2) + " " +
             properties_text(st->properties.get());
    }
    case RFT_STRUCTURE_CLOSE:
      return t.payload ? "structure closer " + names_text(t.Structure()->name1, t.Structure()->name2)
                       : "structure closer";
    case RFT_INSERTABLE: {
      const rRFT_INSERTABLE* in = t.Insertable();
      switch (in->item_kind) {
        case RF_ITEM_NAMED:
          return "insertable " + std::string(in->reference ? "#" : "") + names_text(in->name1, in->name2) +
                 " " + properties_text(in->properties.get());
        case RF_ITEM_CAST:
          return "insertable cast &" + in->cast->type_name + "(" + value_text(in->cast->value) + ")";
        case RF_ITEM_DEREF:
          return "insertable path #" + path_text(*in->deref);
        case RF_ITEM_DATA:
          return "insertable data " + quoted_points(in->data.get());
        default:
          return "insertable tildes " + std::to_string(in->tildes);
      }
    }
    case RFT_MARK_PAREN:
      return "mark ~)";
    case RFT_MARK_BRACE:
      return "mark ~}";
    case RFT_EMBEDDED:
      return "embedded data, " + std::to_string(t.Embedded()->Size()) + " bytes";
    case RFT_EMBEDDED_DELIMITER:
      return "embedded delimiter " + quoted_points(t.Text());
    default:
      return "?";
  }
}

// The payload link of a named closer or of its opener, if any.
const void* link_of(const rRFToken& t) {
  if (t.Section() != nullptr) return t.Section()->link;
  if (t.Structure() != nullptr) return t.Structure()->link;
  if (t.Metadata() != nullptr) return t.Metadata()->link;
  return nullptr;
}

bool is_opener(uint8_t kind) {
  return kind == RFT_SECTION || kind == RFT_PROPERTIES || kind == RFT_STRUCTURE || kind == RFT_METADATA;
}

void print_tokens(const cParserRuneform& parser) {
  size_t number = 0;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    gNumbers[t] = ++number;
    if (t->payload != nullptr) gNumbers[t->payload] = number;
  }
  int depth = 0;
  number = 0;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    ++number;
    bool closer = t->kind == RFT_SECTION_CLOSE || t->kind == RFT_PROPERTIES_CLOSE ||
                  t->kind == RFT_STRUCTURE_CLOSE || t->kind == RFT_METADATA_CLOSE;
    bool paired = t->partner != nullptr || link_of(*t) != nullptr;
    if (closer && paired && depth > 0) --depth;
    std::string line = indent_of(depth) + token_text(*t);
    if (t->partner != nullptr) line += "  partner " + number_of(t->partner);
    if (link_of(*t) != nullptr) line += "  link " + number_of(link_of(*t));
    std::printf("%5zu  %s\n", number, line.c_str());
    if (is_opener(t->kind) && paired) ++depth;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tool_arguments(kTool, argc, argv, 1);
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!tool_load(arguments[0], bytes, reason)) return tool_fail(kTool, arguments[0], reason);
  framework_start(argc, argv);
  int result = 0;
  {
    std::unique_ptr<cMemoryFlow> flow =
        cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
    cParserRuneform parser;
    bool ok = flow->Open() && parser.Open(flow.get());
    print_tokens(parser);
    if (!ok) {
      result = kToolFailed;
      cExceptionLog* log = parser.ExceptionLog();
      for (uint32_t i = 1; log != nullptr && i <= log->Count(); ++i)
        std::fprintf(stderr, "rfdump: %s: error %d %s at character %u\n", arguments[0].c_str(),
                     log->Record(i)->code, log->Record(i)->text.c_str(), parser.FailurePosition());
    }
  }
  framework_stop();
  return tool_finish(kTool, result);
}
