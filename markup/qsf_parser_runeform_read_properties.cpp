// The Runeform reader: property lists and their closers, and metadata tags
// with their elements, variables and type declarations.
#include <memory>
#include <vector>

#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform_reader.h"

using namespace rf_read;

namespace {

// str_trim_upper(name) == "DELIMITER", without making the upper-case copy for
// every property of every metadata tag.
bool is_delimiter_name(std::string_view name) {
  // Trailing spaces and zero bytes do not count: "Delimiter  " shrinks from 11 to 9 characters and
  // matches. Leading ones stay, so " delimiter" does not.
  size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  constexpr std::string_view kName = "DELIMITER";
  if (n != kName.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (char_upper(static_cast<uint8_t>(name[i])) != static_cast<uint8_t>(kName[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Property lists
// ---------------------------------------------------------------------------

void cRuneformReader::ReadPropertyTag(rRFToken* token) {
  rScope scope(*this, phProperty, stOpen);
  Take(roListOpen);
  // Only a ">" right after "<" makes the empty token. "~< >" goes on to ReadProperties and becomes
  // a properties token with no entries.
  if (mCh == '>') {
    Take(roListClose);  // "~<>": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadPropertyCloser(token);
    return;
  }
  if (mCh == kEnd) Fail();
  token->kind = RFT_PROPERTIES;
  auto* list = new cRFProperties();
  // The list hangs on the token before an entry is read, so what was read before a failure can
  // still be reached from the token.
  token->payload = list;
  mOpenLists.push_back(token);
  ReadProperties(*list, false);
  // Registration waits for the end of the list, so closer names pair only with properties of lists
  // read in full.
  RegisterList(token);
}

// Entries up to ">" (or, for a record type, also ")"), which is taken. Each
// goes into the list as it begins, so a failed parse keeps what was read.
void cRuneformReader::ReadProperties(cRFProperties& list, bool record_type) {
  rScope scope(*this, phProperties, stIdVarBefore);
  for (;;) {
    mState = stIdVarBefore;
    SkipBlanks();
    // An end at this point covers a list without entries as well as a ";" before the closer, as in
    // "a=1;>".
    if (mCh == '>' || (record_type && mCh == ')')) {
      Take(roListClose);
      return;
    }
    rRFProperty* property = nullptr;
    if (mCh == '#') {
      Take(roHashName);
      Charge();
      property = list.Add();
      property->reference = 1;
      ReadHashName(roHashName, property->name);
    } else if (is_id_start(mCh)) {
      Charge();
      property = list.Add();
      ReadId(roName, property->name);
    } else {
      Fail();
    }
    mState = stIdVarAfter;
    SkipBlanks();
    if (mCh == ':') {
      Take(roTypeColon);
      property->type = std::make_unique<rRFType>();
      ReadType(*property->type);
      mState = stTypeAfter;
      SkipBlanks();
    }
    if (mCh == '=') {
      Take(roListAssign);
      // The value may be missing: for "a=;" ReadValue leaves the kind at 0 and stops at the ";",
      // which is taken below.
      ReadValue(property->value, false);
      mState = stDataAfter;
      SkipBlanks();
    }
    if (mCh == ';') {
      Take(roListSep);
      continue;
    }
    if (mCh == '>' || (record_type && mCh == ')')) {
      Take(roListClose);
      return;
    }
    Fail();
  }
}

// "~<~" ["#"] name {";~" ["#"] name} [";"] ">"
void cRuneformReader::ReadPropertyCloser(rRFToken* token) {
  token->kind = RFT_PROPERTIES_CLOSE;
  auto* names = new cRFProperties();
  token->payload = names;
  mState = stExitOpen;
  for (;;) {
    bool reference = mCh == '#';
    if (reference) {
      Take(roHashName);
      mState = stExitEscape;
    } else if (!is_id_start(mCh)) {
      Fail();
    }
    Charge();
    rRFProperty* name = names->Add();
    name->reference = reference ? 1 : 0;
    name->name = reference ? ReadHashName(roHashName) : ReadId(roName);
    // Pairing looks the entry up by its name and "#" mark, so both must be set before this call.
    // It happens name by name: if a later name fails, the earlier ones are already paired.
    PairClosedName(name);
    mState = stListExitAfter;
    SkipBlanks();
    if (mCh == '>') break;
    Expect(';', roListSep);
    mState = stExitNext;
    SkipBlanks();
    // A ";" may stand before the end: "~<~a;~b;>" yields the names a and b, then leaves the loop
    // here.
    if (mCh == '>') break;
    Expect('~', roPunct);
    mState = stExitOpenMore;
  }
  Take(roListClose);
}

// ---------------------------------------------------------------------------
// Metadata
// ---------------------------------------------------------------------------

void cRuneformReader::ReadMetadata(rRFToken* token) {
  rScope scope(*this, phMetadata, stOpen);
  Take(roPunct);
  if (mCh == '}') {
    Take(roPunct);  // "~{}": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadMetadataCloser(token);
    return;
  }
  // Blanks are skipped only after the tests for "}" and "~", so both must follow "{" directly; "~{
  // }" fails further down for want of a name.
  if (Blanks()) mState = stOpenAfter;
  if (mCh == '#' || mCh == '&') {
    ReadDeclarations(token);
    return;
  }
  if (!is_id_start(mCh)) Fail();
  token->kind = RFT_METADATA;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  ReadMetadataElement(token, *md);
}

// name ["@" label] [blanks] ["<" list ">" | "[" values "]"] "}"
void cRuneformReader::ReadMetadataElement(rRFToken* token, rRFT_METADATA& md) {
  ReadId(roName, md.name1);
  mState = stIdEnd;
  bool labelled = mCh == '@';
  if (labelled) {
    Take(roPunct);
    md.name2 = ReadLabel();
    mState = stLabelAfter;
  }
  // Blanks must be the first operand because it also skips: the other way round, blanks after a
  // label would stay in front of "<".
  if (Blanks() && !labelled) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    md.value_kind = RF_META_PROPERTIES;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  } else if (mCh == '[' && !labelled) {
    md.value_kind = RF_META_ARRAY;
    md.array = std::make_unique<cRFEntries>();
    ReadArray(*md.array, mState, stPropertiesAfter);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  // A "[" after a label ends here too, as only an unlabelled name may carry an array. The "}" is
  // tested but not taken, since CloseMetadata must still stand on it when embedded data follows.
  if (mCh != '}') Fail();
  CloseMetadata(token, md);
}

// At the "}" of an element or variable: registers it for named closing and
// reads the embedded data its delimiter property announces.
void cRuneformReader::CloseMetadata(rRFToken* token, rRFT_METADATA& md) {
  const rRFProperty* delimiter = nullptr;
  if (md.value_kind == RF_META_PROPERTIES) {
    // The first match wins: if a list holds "delimiter=3" and later a second delimiter, the count
    // 3 is used and the second is ignored.
    for (rRFProperty* p = md.properties->Head(); p != nullptr; p = p->next) {
      if (is_delimiter_name(p->name)) {
        delimiter = p;
        break;
      }
    }
  }
  // Variables and bare names are not registered, so a named closer finds no opener in them.
  if (!md.variable && (md.value_kind == RF_META_PROPERTIES || md.value_kind == RF_META_ARRAY))
    mNamedMetadata.Push(md.name1, md.name2, token);
  if (delimiter != nullptr) {
    // ReadEmbedded moves past the "}" itself; taking it here as well would swallow the start of
    // what follows.
    ReadEmbedded(*delimiter);
    return;
  }
  Take(roPunct);
}

// "#" variables and "&" type declarations, one token each, joined by ";".
void cRuneformReader::ReadDeclarations(rRFToken* token) {
  token->kind = RFT_METADATA;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  for (;;) {
    if (mCh == '#') {
      ReadVariable(*md);
      // A list or array ends the whole tag, because ReadVariable has insisted on "}" after it. So
      // "~{#a=1;#b<x>}" is accepted and "~{#b<x>;#a=1}" fails.
      if (md->value_kind != RF_META_VALUE) {
        CloseMetadata(token, *md);
        return;
      }
    } else {
      ReadTypeDeclaration(*md);
    }
    mState = stVarDataAfter;
    SkipBlanks();
    if (mCh == '}') break;
    if (mCh != ';') Fail();
    FinishMap();
    token = NewToken(RFT_METADATA);
    md = new rRFT_METADATA();
    token->payload = md;
    BeginMap(token, false);
    Take(roItemSep);
    mState = stNextTokenAfter;
    SkipBlanks();
    // Unlike a property list, this form allows no ";" before its end: "~{#a=1;}" fails here.
    if (mCh != '#' && mCh != '&') Fail();
  }
  Take(roPunct);
}

// "#" name (["(" alias ")"] [":" type] "=" value | "<" list ">" | "[" values "]")
void cRuneformReader::ReadVariable(rRFT_METADATA& md) {
  Take(roHashName);
  md.variable = 1;
  ReadHashName(roHashName, md.name1);
  mState = stVarEnd;
  bool plain = true;  // neither alias nor type: all three forms remain open
  if (mCh == '(') {
    ReadAlias(md, roHashName);
    mState = stAliasAfter;
    plain = false;
  }
  if (Blanks() && plain) mState = stVarEndAfter;
  if (mCh == ':') {
    Take(roTypeColon);
    md.type = std::make_unique<rRFType>();
    ReadType(*md.type);
    mState = stVarTypeAfter;
    SkipBlanks();
    plain = false;
  }
  if (mCh == '=') {
    Take(roMetaAssign);
    md.value_kind = RF_META_VALUE;
    md.entry = std::make_unique<rRFEntry>();
    ReadValue(*md.entry, false);
    return;
  }
  // An alias or a type leaves "=" as the only way on, so "#a(b)<x>" fails.
  if (plain && mCh == '<') {
    Take(roListOpen);
    md.value_kind = RF_META_PROPERTIES;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, false);
  } else if (plain && mCh == '[') {
    md.value_kind = RF_META_ARRAY;
    md.array = std::make_unique<cRFEntries>();
    ReadArray(*md.array, mState, stPropertiesAfter);
  } else {
    Fail();
  }
  mState = stPropertiesAfter;
  SkipBlanks();
  if (mCh != '}') Fail();
}

// "&" name ["(" alias ")"] "=" (type | "(" list ")")
void cRuneformReader::ReadTypeDeclaration(rRFT_METADATA& md) {
  Take(roDeclName);
  mState = stTypedeclBefore;
  if (!is_id_start(mCh)) Fail();
  ReadId(roDeclName, md.name1);
  mState = stTypedeclEnd;
  // Blanks are not skipped before this test, so the alias must touch the name: "&t (a)=x" fails at
  // the "(", where "=" is expected.
  if (mCh == '(') ReadAlias(md, roDeclName);
  mState = stTypedeclAfter;
  SkipBlanks();
  Expect('=', roMetaAssign);
  mState = stTypedeclAssign;
  SkipBlanks();
  if (mCh == '(') {
    Take(roRecordOpen);
    md.value_kind = RF_META_RECORD_TYPE;
    md.properties = std::make_unique<cRFProperties>();
    ReadProperties(*md.properties, true);
  } else {
    md.value_kind = RF_META_TYPE;
    md.type = std::make_unique<rRFType>();
    ReadType(*md.type);
  }
}

// Reads "(" name ")" without blanks, all under the role of the caller, so the alias is marked like
// the name it belongs to. The alias goes into name2, the field that holds the label in elements.
void cRuneformReader::ReadAlias(rRFT_METADATA& md, uint8_t role) {
  Take(role);
  mState = stAliasOpen;
  if (!is_id_start(mCh)) Fail();
  ReadId(role, md.name2);
  mState = stAliasEnd;
  Expect(')', role);
}

// Reads "~{~name}" or "~{~name@label}", with no blanks allowed. Both names must be complete before
// the search for the opener. A closer without a match is no error: it simply stays unlinked.
void cRuneformReader::ReadMetadataCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_METADATA_CLOSE;
  auto* md = new rRFT_METADATA();
  token->payload = md;
  if (!is_id_start(mCh)) Fail();
  ReadId(roName, md->name1);
  mState = stExitIdEnd;
  if (mCh == '@') {
    Take(roPunct);
    md->name2 = ReadLabel();
    mState = stExitAfter;
  }
  Expect('}', roPunct);
  rRFToken* found = mNamedMetadata.Pop(md->name1, md->name2);
  if (found == nullptr) return;
  rRFT_METADATA* opener = found->Metadata();
  opener->link = md;
  md->link = opener;
}
