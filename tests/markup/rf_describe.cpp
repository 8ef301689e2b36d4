#include "core/qsf_base_exception_log.h"
#include "rf_describe.h"

#include <cstdio>

#include "core/qsf_encoding.h"

namespace {

std::string number_text(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", x);
  return buffer;
}

std::string names(const std::string& name1, const std::string& name2) {
  return name2.empty() ? name1 : name1 + "@" + name2;
}

std::string describe_type(const rRFType& type) {
  std::string text = type.cast ? "&" + type.name1 : type.name1;
  if (!type.name2.empty()) text += "(" + type.name2 + ")";
  if (type.dimensions != nullptr) {
    text += "[";
    for (const rRFSizeEntry* d = type.dimensions->Head(); d != nullptr; d = d->next)
      text += std::to_string(d->size) + (d->next ? "," : "");
    text += "]";
  }
  return text;
}

std::string describe_deref(const cRFDeref& path) {
  std::string text;
  for (const rRFDerefMember* m = path.Head(); m != nullptr; m = m->next) {
    if (!text.empty()) text += ".";
    text += m->name;
    if (m->indices == nullptr) continue;
    text += "[";
    for (const rRFIndexEntry* i = m->indices->Head(); i != nullptr; i = i->next) {
      text += i->kind == 0 ? std::to_string(i->number) : "#" + describe_deref(*i->path);
      if (i->next) text += ",";
    }
    text += "]";
  }
  return text;
}

std::string describe_flow(cFlow* flow) {
  int64_t size = flow->Size();
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  flow->Seek(0);
  if (size > 0) flow->Read(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

}  // namespace

std::string rf_describe_points(cEncoding* encoding) {
  std::string text;
  if (encoding == nullptr) return "<nil>";
  int32_t length = encoding->Length();
  for (int32_t i = 1; i <= length; ++i) {
    int32_t c = encoding->Get(i);
    if (c >= 32 && c < 127)
      text.push_back(static_cast<char>(c));
    else
      text += "\\u" + std::to_string(c) + ";";
  }
  return text;
}

std::string rf_describe_value(const rRFEntry& e) {
  switch (e.kind) {
    case ET_NONE:
      return "_";
    case ET_INTEGER:
      return (e.hexadecimal ? "x:" : "i:") + std::to_string(e.payload.integer);
    case ET_DOUBLE:
      return "d:" + number_text(e.payload.real);
    case ET_BOOLEAN:
      return "b:" + std::to_string(e.payload.boolean);
    case ET_DATA:
      return "s:\"" + rf_describe_points(e.Data()) + "\"";
    case ET_ID:
      return "id:" + *e.Text();
    case ET_LABEL:
      return "lb:" + *e.Text();
    case ET_IDLABEL:
      return "il:" + *e.Text();
    case ET_REFERENCE:
      return "ref:" + *e.Text();
    case ET_DEREF:
      return "path:" + describe_deref(*e.Deref());
    case ET_ARRAY: {
      std::string text = "[";
      for (const rRFEntry* x = e.Array()->Head(); x != nullptr; x = x->next)
        text += rf_describe_value(*x) + (x->next ? "," : "");
      return text + "]";
    }
    case ET_RECORD: {
      std::string text = "(";
      for (const rRFProperty* p = e.Record()->Head(); p != nullptr; p = p->next) {
        if (!p->name.empty()) text += p->name + "=";
        text += rf_describe_value(p->value) + (p->next ? "," : "");
      }
      return text + ")";
    }
    case ET_CAST:
      return "&" + e.Cast()->type_name + "(" + rf_describe_value(e.Cast()->value) + ")";
    default:
      return "?";
  }
}

std::string rf_describe_properties(const cRFProperties* list) {
  if (list == nullptr) return "";
  std::string text = "{";
  for (const rRFProperty* p = list->Head(); p != nullptr; p = p->next) {
    text += (p->reference ? "#" : "") + p->name;
    if (p->type != nullptr) text += ":" + describe_type(*p->type);
    if (p->value.kind != ET_NONE) text += "=" + rf_describe_value(p->value);
    if (p->next) text += ";";
  }
  return text + "}";
}

std::string rf_describe_token(const rRFToken& t) {
  switch (t.kind) {
    case RFT_EMPTY:
      return "E";
    case RFT_CONTROL:
      return "C" + std::to_string(t.Control()->run_kind) + "," + std::to_string(t.Control()->count);
    case RFT_TEXT:
      return "T(" + rf_describe_points(t.Text()) + ")";
    case RFT_SPACE:
      return "S" + std::to_string(t.count);
    case RFT_NBSP:
      return "N" + std::to_string(t.count);
    case RFT_SECTION:
      return "SEC(" + names(t.Section()->name1, t.Section()->name2) + ")" +
             rf_describe_properties(t.Section()->properties.get());
    case RFT_SECTION_CLOSE:
      return t.payload ? "/SEC(" + names(t.Section()->name1, t.Section()->name2) + ")" : "/SEC";
    case RFT_PROPERTIES:
      return "P" + rf_describe_properties(t.Properties());
    case RFT_PROPERTIES_CLOSE:
      return t.payload ? "/P" + rf_describe_properties(t.Properties()) : "/P";
    case RFT_METADATA: {
      const rRFT_METADATA* md = t.Metadata();
      std::string text = "MD" + std::to_string(md->value_kind) + "(" + (md->variable ? "#" : "") +
                         names(md->name1, md->name2);
      if (md->type != nullptr) text += ":" + describe_type(*md->type);
      text += ")";
      if (md->properties != nullptr) text += rf_describe_properties(md->properties.get());
      if (md->entry != nullptr) text += "=" + rf_describe_value(*md->entry);
      if (md->array != nullptr) {
        text += "[";
        for (const rRFEntry* x = md->array->Head(); x != nullptr; x = x->next)
          text += rf_describe_value(*x) + (x->next ? "," : "");
        text += "]";
      }
      return text;
    }
    case RFT_METADATA_CLOSE:
      return "/MD(" + names(t.Metadata()->name1, t.Metadata()->name2) + ")";
    case RFT_STRUCTURE: {
      const rRFT_STRUCTURE* st = t.Structure();
      return "ST(" + std::string(st->reference ? "#" : "") + names(st->name1, st->name2) + ")" +
             rf_describe_properties(st->properties.get());
    }
    case RFT_STRUCTURE_CLOSE:
      return t.payload ? "/ST(" + names(t.Structure()->name1, t.Structure()->name2) + ")" : "/ST";
    case RFT_INSERTABLE: {
      const rRFT_INSERTABLE* in = t.Insertable();
      switch (in->item_kind) {
        case RF_ITEM_NAMED:
          return "IN(" + std::string(in->reference ? "#" : "") + names(in->name1, in->name2) + ")" +
                 rf_describe_properties(in->properties.get());
        case RF_ITEM_CAST:
          return "IN(&" + in->cast->type_name + "(" + rf_describe_value(in->cast->value) + "))";
        case RF_ITEM_DEREF:
          return "IN(path:" + describe_deref(*in->deref) + ")";
        case RF_ITEM_DATA:
          return "IN(s:\"" + rf_describe_points(in->data.get()) + "\")";
        case RF_ITEM_TILDES:
          return "IN(~" + std::to_string(in->tildes) + ")";
        default:
          return "IN(?)";
      }
    }
    case RFT_MARK_PAREN:
      return "M)";
    case RFT_MARK_BRACE:
      return "M}";
    case RFT_EMBEDDED:
      return "DATA(" + describe_flow(static_cast<cFlow*>(t.Embedded())) + ")";
    case RFT_EMBEDDED_DELIMITER:
      return "DELIM(" + rf_describe_points(t.Text()) + ")";
    default:
      return "?";
  }
}

std::string rf_describe_tokens(const rRFToken* first) {
  std::string text;
  for (const rRFToken* t = first; t != nullptr; t = t->next) {
    if (!text.empty()) text += " ";
    text += rf_describe_token(*t);
  }
  return text;
}

bool rf_parse(cParserRuneform& parser, const std::string& text) {
  cEncoding encoding;
  encoding.AttachCharString(&text);
  return parser.OpenEncoding(&encoding);
}

int32_t rf_last_code(const cParserRuneform& parser) {
  cExceptionLog* log = parser.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return 0;
  return log->Record(log->Count())->code;
}

std::string rf_last_text(const cParserRuneform& parser) {
  cExceptionLog* log = parser.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "";
  return log->Record(log->Count())->text;
}
