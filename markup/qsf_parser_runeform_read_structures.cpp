// The Runeform reader: sections, structures and insertables, and the pairing
// of each closer with its opener.
#include <algorithm>
#include <vector>

#include "markup/qsf_parser_runeform_reader.h"

using namespace rf_read;

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

void cRuneformReader::ReadSection(rRFToken* token) {
  rScope scope(*this, phSection, stOpen);
  Take(roPunct);
  if (mCh == '\\') {
    token->kind = RFT_SECTION_CLOSE;
    Take(roPunct);
    // The latest section tag is an opener or a named closer. It is cleared once paired, so a
    // second short closer before another such tag gets no partner.
    if (mLatestSection != nullptr) {
      token->partner = mLatestSection;
      mLatestSection->partner = token;
      mLatestSection = nullptr;
    }
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadSectionCloser(token);
    return;
  }
  token->kind = RFT_SECTION;
  auto* section = new rRFT_SECTION();
  token->payload = section;
  if (Blanks()) mState = stOpenAfter;
  ReadSectionNames(*section, stIdEnd, stIdEndAfter);
  if (Blanks()) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    section->properties = std::make_unique<cRFProperties>();
    ReadProperties(*section->properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  Expect('\\', roPunct);
  // Pairing waits for the final "\": it clears what was open so far, and a tag that fails earlier
  // leaves that as it was.
  PairSectionOpener(token);
}

// The names of a section's opener or closer: "name", "name@label" or "@label"
// (whose first name is "text"); the states tell where a failure stood.
void cRuneformReader::ReadSectionNames(rRFT_SECTION& section, uint8_t after_name, uint8_t after_label) {
  if (is_id_start(mCh)) {
    ReadId(roName, section.name1);
    mState = after_name;
    if (mCh == '@') {
      Take(roPunct);
      section.name2 = ReadLabel();
      mState = after_label;
    }
  } else if (mCh == '@') {
    Take(roPunct);
    // "@x" and "text@x" thus give the same names, so a closer in one form finds an opener written
    // in the other.
    section.name1 = "text";
    section.name2 = ReadLabel();
    mState = after_label;
  } else {
    Fail();
  }
}

// Reads "~\~name\" and its label forms; blanks and a property list are not accepted. The payload
// has the type of an opener's, so PairSectionCloser can search by the same two names.
void cRuneformReader::ReadSectionCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_SECTION_CLOSE;
  auto* section = new rRFT_SECTION();
  token->payload = section;
  ReadSectionNames(*section, stExitIdEnd, stExitAfter);
  Expect('\\', roPunct);
  PairSectionCloser(token);
}

// ---------------------------------------------------------------------------
// Structures
// ---------------------------------------------------------------------------

void cRuneformReader::ReadStructure(rRFToken* token) {
  rScope scope(*this, phStructure, stOpen);
  Take(roPunct);
  if (mCh == ']') {
    Take(roPunct);  // "~[]": the empty token
    return;
  }
  if (mCh == '~') {
    Take(roPunct);
    ReadStructureCloser(token);
    return;
  }
  token->kind = RFT_STRUCTURE;
  auto* st = new rRFT_STRUCTURE();
  token->payload = st;
  if (Blanks()) mState = stOpenAfter;
  if (mCh == '#') {
    Take(roHashName);
    st->reference = 1;
    ReadHashName(roHashName, st->name1);
    mState = stIdEnd;
  } else if (is_id_start(mCh)) {
    ReadId(roName, st->name1);
    mState = stIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      st->name2 = ReadLabel();
      mState = stIdEndAfter;
    }
  } else {
    Fail();
  }
  if (Blanks()) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    st->properties = std::make_unique<cRFProperties>();
    ReadProperties(*st->properties, false);
    mState = stPropertiesAfter;
    SkipBlanks();
  }
  Expect(']', roPunct);
  // The stack serves closers without a name and takes each structure. A "#" name stays out of the
  // named ones below: ReadStructureCloser accepts no "#", so nothing could close it by name.
  mOpenStructures.push_back(token);
  if (!st->reference) mNamedStructures.Push(st->name1, st->name2, token);
}

// Reads "~[~name]" or "~[~name@label]" without blanks; the pairing comes last because it needs
// both names.
void cRuneformReader::ReadStructureCloser(rRFToken* token) {
  mState = stExitOpen;
  token->kind = RFT_STRUCTURE_CLOSE;
  auto* st = new rRFT_STRUCTURE();
  token->payload = st;
  if (!is_id_start(mCh)) Fail();
  ReadId(roName, st->name1);
  mState = stExitIdEnd;
  if (mCh == '@') {
    Take(roPunct);
    st->name2 = ReadLabel();
    mState = stExitAfter;
  }
  Expect(']', roPunct);
  PairNamedStructureCloser(token);
}

// ---------------------------------------------------------------------------
// Insertables
// ---------------------------------------------------------------------------

void cRuneformReader::ReadInsertable(rRFToken* token) {
  rScope scope(*this, phInsertable, stOpen);
  Take(roPunct);
  if (mCh == ')') {
    Take(roPunct);  // "~()": the empty token
    return;
  }
  // "~( )" is not the empty token: it gets here and fails in ReadInsertableItem, which wants an
  // item before the ")".
  token->kind = RFT_INSERTABLE;
  auto* item = new rRFT_INSERTABLE();
  token->payload = item;
  // Each item gets its own token: "~(a;b)" gives two, the first being the token passed in. After a
  // ";" another item must follow, so "~(a;)" fails.
  for (;;) {
    mState = stOpen;
    SkipBlanks();
    ReadInsertableItem(*item);
    SkipBlanks();
    if (mCh == ')') break;
    if (mCh != ';') Fail();
    FinishMap();
    token = NewToken(RFT_INSERTABLE);
    item = new rRFT_INSERTABLE();
    token->payload = item;
    BeginMap(token, false);
    Take(roItemSep);
  }
  Take(roPunct);
}

// The first character picks the kind of item. Blanks after the item are left to ReadInsertable,
// which skips them before looking for ";" or ")".
void cRuneformReader::ReadInsertableItem(rRFT_INSERTABLE& item) {
  if (is_data_start(mCh)) {
    item.item_kind = RF_ITEM_DATA;
    std::u32string points;
    ReadDataSequence(points);
    item.data = make_encoding(points, mBytes, "{ENTRY,dt.Adopt}", "{ENTRY,dt.SetLength}");
    mState = stVarEnd;
    return;
  }
  if (mCh == '&') {
    item.item_kind = RF_ITEM_CAST;
    item.cast = std::make_unique<rRFCast>();
    ReadCast(*item.cast);
    mState = stVarEnd;
    return;
  }
  if (mCh == '~') {
    item.item_kind = RF_ITEM_TILDES;
    while (mCh == '~') {
      ++item.tildes;
      Take(roTilde);
    }
    mState = stVarEnd;
    return;
  }
  item.item_kind = RF_ITEM_NAMED;
  if (mCh == '#') {
    Take(roHashName);
    item.reference = 1;
    ReadHashName(roHashName, item.name1);
    mState = stIdEnd;
    // The "." or "[" must follow the name directly. ReadDeref gets a copy of name1, so the name
    // stays on the item and is also the first member of the path.
    if (mCh == '.' || mCh == '[') {
      item.item_kind = RF_ITEM_DEREF;
      item.deref = std::make_unique<cRFDeref>();
      ReadDeref(*item.deref, item.name1);
      mState = stVarEnd;
      return;
    }
  } else if (is_id_start(mCh)) {
    ReadId(roName, item.name1);
    mState = stIdEnd;
    if (mCh == '@') {
      Take(roPunct);
      item.name2 = ReadLabel();
      mState = stIdEndAfter;
    }
  } else {
    Fail();
  }
  if (Blanks() && mState == stIdEnd) mState = stIdEndAfter;
  if (mCh == '<') {
    Take(roListOpen);
    item.properties = std::make_unique<cRFProperties>();
    ReadProperties(*item.properties, false);
    mState = stPropertiesAfter;
  }
}

// ---------------------------------------------------------------------------
// Pairing
// ---------------------------------------------------------------------------

void cRuneformReader::ResetPairing() {
  // Run at each section opener, this keeps closers from pairing across it. mSections is left out
  // because named section closers search the whole document.
  mOpenLists.clear();
  mOpenStructures.clear();
  mNamedStructures.Clear();
  mNamedMetadata.Clear();
  // Clearing a map costs its bucket count even when it is empty.
  if (!mPendingNames.empty()) mPendingNames.clear();
}

void cRuneformReader::PairSectionOpener(rRFToken* token) {
  ResetPairing();
  mSections.Add(token);
  mLatestSection = token;
}

// A named closer pairs with the first opener of the document with its names,
// paired or not.
void cRuneformReader::PairSectionCloser(rRFToken* token) {
  rRFT_SECTION* closer = token->Section();
  // Set even when no opener matches: a short closer coming next then pairs with this closer.
  mLatestSection = token;
  rRFToken* found = mSections.Find(closer->name1, closer->name2);
  if (found == nullptr) return;
  rRFT_SECTION* opener = found->Section();
  // With two closers of the same names, both link to the opener, whose own link ends up at the
  // second.
  opener->link = closer;
  closer->link = opener;
}

// Pairs by nesting alone: the newest open list is taken, whatever its properties are called. A
// closer too many is left without a partner.
void cRuneformReader::PairListCloser(rRFToken* token) {
  if (mOpenLists.empty()) return;
  rRFToken* opener = mOpenLists.back();
  mOpenLists.pop_back();
  opener->partner = token;
  token->partner = opener;
}

// Pairs by nesting, as for lists. PairNamedStructureCloser does not touch this stack, so a
// structure closed by name still counts as open here.
void cRuneformReader::PairStructureCloser(rRFToken* token) {
  if (mOpenStructures.empty()) return;
  rRFToken* opener = mOpenStructures.back();
  mOpenStructures.pop_back();
  opener->partner = token;
  token->partner = opener;
}

// Links the two payloads to each other and leaves the partner fields of the tokens alone; those
// belong to pairing by nesting.
void cRuneformReader::PairNamedStructureCloser(rRFToken* token) {
  rRFT_STRUCTURE* closer = token->Structure();
  rRFToken* found = mNamedStructures.Pop(closer->name1, closer->name2);
  if (found == nullptr) return;
  rRFT_STRUCTURE* opener = found->Structure();
  opener->link = closer;
  closer->link = opener;
}

// Once complete, a list's properties wait for closer names, by name and "#".
void cRuneformReader::RegisterList(rRFToken* token) {
  for (rRFProperty* p = token->Properties()->Head(); p != nullptr; p = p->next) {
    std::vector<rPendingList>& lists = mPendingNames[property_key(*p)];
    // A name repeated within one list shares one entry: "a;b;a" gives "a" a single entry with two
    // properties. Looking at the back is enough, because a list is registered in one go.
    if (lists.empty() || lists.back().list != token) lists.push_back(rPendingList{token, {}, 0});
    lists.back().properties.push_back(p);
  }
}

// Each open list gives the closer's name its first unpaired property of that
// name; the name keeps the earliest one.
void cRuneformReader::PairClosedName(rRFProperty* name) {
  auto found = mPendingNames.find(property_key(*name));
  if (found == mPendingNames.end()) return;
  std::vector<rPendingList>& lists = found->second;
  // Going from the newest list to the oldest, each pass overwrites name->pair, which is how the
  // earliest property ends up in it.
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    // The index is in range: an entry starts with at least one property and is erased below once
    // all are used. For a list "a;a" the first closer name moves next from 0 to 1, the second to
    // 2, and the entry goes.
    rRFProperty* property = it->properties[it->next++];
    property->pair = name;
    name->pair = property;
  }
  std::erase_if(lists, [](const rPendingList& list) { return list.next == list.properties.size(); });
}
