// Skin documents for the reader tests: a header every document needs, and
// reading and writing through memory flows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skins/com_skins.h"
#include "test_skin_support.h"

inline const char kSkinHeader[] =
    "~\\quill@clock\\\n"
    "~<minver = 1 >    2010 (R1)\n"
    "~<scdx = 380 >    Base Scene Width\n"
    "~<cofs = 0.12 >   Controls Offset\n"
    "~<crad = 0.075 >  Controls Radius\n"
    "~<zlen = 0.24 >   Controls HitZone Width\n"
    "~{spot <x=0.5;y=0.5>} Hands Rotation Center\n"
    "~{initialize}\n";

// A whole document with `body` as the back branch.
inline std::string skin_with_back(const std::string& body) {
  return std::string(kSkinHeader) + "~[back <group>]\n" + body + "\n~]\n~\\\\\n";
}

inline bool read_skin(rSkinClock& skin, const std::string& document) {
  auto flow = cMemoryFlow::CreateFrom(document.data(), static_cast<int64_t>(document.size()));
  if (!flow->IsOpened()) flow->Open();
  return skin.LoadFromFlow(flow.get());
}

// The document as the writer gives it, section included.
inline std::string write_skin(rSkinClock& skin) {
  cWriteFlow flow;
  flow.Open();
  flow.WriteLine("~\\quill@clock\\");
  EXPECT_TRUE(skin.WriteSkinDocument(&flow, "  ", true));
  flow.WriteLine("~\\\\");
  std::string text(static_cast<size_t>(flow.Total()), '\0');
  flow.Seek(0);
  if (!text.empty()) {
    EXPECT_TRUE(flow.Read(text.data(), static_cast<int32_t>(text.size())));
  }
  return text;
}

inline std::vector<std::string> skin_errors(const rSkinClock& skin) {
  std::vector<std::string> texts;
  skin_log_errors(&skin, texts);
  return texts;
}
