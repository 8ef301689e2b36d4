// The Runeform reader: the embedded data after a tag that announces it, by a
// count of raw units or by a delimiter text.
#include <cmath>
#include <string>
#include <vector>

#include "markup/qsf_parser_runeform_reader.h"

using namespace rf_read;

// ---------------------------------------------------------------------------
// Embedded data
// ---------------------------------------------------------------------------

// At the "}" of a tag whose list holds "delimiter": a count of raw units or a
// delimiter text. A value of another kind announces nothing.
void cRuneformReader::ReadEmbedded(const rRFProperty& delimiter) {
  const rRFEntry& value = delimiter.value;
  if (value.kind == ET_INTEGER || value.kind == ET_DOUBLE) {
    double count = value.kind == ET_INTEGER ? static_cast<double>(value.payload.integer)
                                            : std::round(value.payload.real);
    int32_t from = FeedOffset();
    // The count must be positive and fit in what remains of the input; it is
    // checked before anything is read or allocated.
    if (!(count >= 1)) Fail();
    if (count > static_cast<double>(mTotal) - from)
      raise_unit_error(errRuneformParser, runeform_error_text, "{not en.DFRawRead(em_from,emal,embf)}");
    ReadCountedData(from, static_cast<int32_t>(count));
    return;
  }
  std::u32string text;
  if (value.kind == ET_DATA) {
    cEncoding* data = value.Data();
    if (data == nullptr) raise_error(errNEnoughMem, "{em_delimiter}");
    int32_t length = data->Length();
    for (int32_t i = 1; i <= length; ++i) text.push_back(static_cast<char32_t>(data->Get(i)));
  } else if (value.kind == ET_ID) {
    for (char c : *value.Text()) text.push_back(static_cast<unsigned char>(c));
  } else {
    Take(roPunct);
    return;
  }
  if (text.empty()) Fail();  // an empty delimiter would end the data before it starts
  ReadDelimitedData(text);
}

void cRuneformReader::ReadCountedData(int32_t from, int32_t count) {
  EndTagMap();
  Advance();  // past "}"
  rRFToken* token = NewToken(RFT_EMBEDDED);
  rScope scope(*this, phEmbedded, 0);
  for (int32_t i = 1; i < count; ++i) Advance();
  StoreEmbedded(token, from, count);
  Advance();
}

// Data up to the first occurrence of the delimiter, found with the failure
// function of the delimiter so that each code point is looked at once.
void cRuneformReader::ReadDelimitedData(const std::u32string& delimiter) {
  EndTagMap();
  int32_t from = FeedOffset();
  Advance();  // past "}"
  rRFToken* token = NewToken(RFT_EMBEDDED);
  rScope scope(*this, phEmbedded, 0);
  std::vector<size_t> fallback(delimiter.size(), 0);
  for (size_t i = 1, k = 0; i < delimiter.size(); ++i) {
    while (k > 0 && delimiter[i] != delimiter[k]) k = fallback[k - 1];
    if (delimiter[i] == delimiter[k]) ++k;
    fallback[i] = k;
  }
  size_t matched = 0;
  int64_t read = 0;
  for (;;) {
    if (mCh == kEnd) Fail();
    char32_t c = static_cast<char32_t>(mCh);
    while (matched > 0 && c != delimiter[matched]) matched = fallback[matched - 1];
    if (c == delimiter[matched]) ++matched;
    ++read;
    if (matched == delimiter.size()) break;
    Advance();
  }
  StoreEmbedded(token, from, static_cast<int32_t>(read - static_cast<int64_t>(delimiter.size())));
  rRFToken* closer = NewToken(RFT_EMBEDDED_DELIMITER);
  closer->payload = make_text(delimiter, mBytes, "{em_cache.Adopt}", "{em_cache.SetLength}");
  Advance();
}

// The raw units from the offset into a fixed-size flow of the token.
void cRuneformReader::StoreEmbedded(rRFToken* token, int32_t from, int32_t size) {
  std::unique_ptr<cWriteFlow> flow = cWriteFlow::CreateFixed(true, size, nullptr);
  if (!flow->OpenNew()) raise_unit_error(errRuneformParser, runeform_error_text, "{not token.embedded.Open}");
  if (size > 0) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (buffer == nullptr)
      raise_unit_error(errRuneformParser, runeform_error_text, "{not mem_alloc(embf,emal)}");
    if (!mEn.DFRawRead(from, size, buffer.get()))
      raise_unit_error(errRuneformParser, runeform_error_text, "{not en.DFRawRead(em_from,emal,embf)}");
    if (!flow->Write(buffer.get(), size))
      raise_unit_error(errRuneformParser, runeform_error_text, "{not token.embedded.Write(embf,emal)}");
  }
  flow->Seek(0);
  token->payload = flow.release();
}
