// Build-time generator of the built-in colour-name table.
//
//   colortable <data folder> <output .cpp>
//
// Reads the family lists named in <data folder>/families.txt and the order of
// equal colours in ties.txt, lays the table out (a "CNL1.0" header, then per
// family a header, the name records and the by-name and by-colour indexes of
// record offsets), deflates it with zlib and writes a C++ source that defines
// the stored form: the compressed size, the check register over the compressed
// bytes, then the zlib stream. Any inconsistency in the data stops the build.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The table layout fixes this size for the 688 names of the six families; a
// different size means the data or the layout drifted.
constexpr size_t kTableSize = 21362;
constexpr size_t kNameCount = 688;
constexpr char kSignature[] = "CNL1.0";
constexpr size_t kSignatureSize = 6;
constexpr size_t kCheckedFrom = 18;  // the check register covers bytes 18 to the end

struct Name {
  std::string text;
  uint32_t color;  // 0x00RRGGBB
  bool has_color;
};

struct Family {
  std::string name;
  std::string file;
  std::string base;  // family that gives the values of names without one
  std::vector<Name> names;
};

[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error(message);
}

std::string upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The order of the by-name index: upper-cased bytes, then length. It is the
// order the run-time binary search compares in.
bool name_before(const std::string& a, const std::string& b) {
  std::string ua = upper(a), ub = upper(b);
  size_t n = std::min(ua.size(), ub.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(ua[i]), cb = static_cast<unsigned char>(ub[i]);
    if (ca != cb) return ca < cb;
  }
  return ua.size() < ub.size();
}

// Lines without their comments ('#' to the end) and without blank lines,
// split into words.
std::vector<std::vector<std::string>> read_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!fields.empty()) lines.push_back(fields);
  }
  return lines;
}

uint32_t parse_color(const std::string& text, const std::string& where) {
  if (text.size() != 6 || text.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    fail(where + ": colour '" + text + "' is not six upper-case hex digits");
  }
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

std::vector<Family> read_families(const std::string& folder) {
  std::vector<Family> families;
  for (const auto& f : read_lines(folder + "/families.txt")) {
    if (f.size() < 2 || f.size() > 3) fail("families.txt: expected name, file and an optional base family");
    Family family{f[0], f[1], f.size() == 3 ? f[2] : "", {}};
    for (const auto& n : read_lines(folder + "/" + family.file)) {
      std::string where = family.file + " " + n[0];
      if (n.size() > 2) fail(where + ": expected a name and an optional colour");
      if (n.size() == 1 && family.base.empty()) fail(where + ": no colour and no base family");
      family.names.push_back({n[0], n.size() == 2 ? parse_color(n[1], where) : 0, n.size() == 2});
    }
    families.push_back(std::move(family));
  }
  return families;
}

Family& family_named(std::vector<Family>& families, const std::string& name) {
  for (Family& f : families) {
    if (f.name == name) return f;
  }
  fail("unknown family " + name);
}

void resolve_base_colors(std::vector<Family>& families) {
  for (Family& family : families) {
    if (family.base.empty()) continue;
    std::map<std::string, uint32_t> base;
    for (const Name& n : family_named(families, family.base).names) {
      if (!n.has_color) fail(family.base + " cannot serve as a base: " + n.text + " has no colour");
      base[upper(n.text)] = n.color;
    }
    for (Name& n : family.names) {
      if (n.has_color) continue;
      auto it = base.find(upper(n.text));
      if (it == base.end()) fail(family.name + ": " + n.text + " is not in " + family.base);
      n.color = it->second;
      n.has_color = true;
    }
  }
}

void check_names(const Family& family) {
  std::map<std::string, int> seen;
  for (const Name& n : family.names) {
    if (n.text.empty() || n.text.size() > 99) fail(family.name + ": bad name length: " + n.text);
    if (seen[upper(n.text)]++ > 0) fail(family.name + ": " + n.text + " appears twice");
  }
}

// Record positions of a family in by-colour order: ascending colour, and for
// equal colours the order ties.txt prescribes. Every run of equal colours must
// be listed there exactly, so no order is left to chance.
std::vector<size_t> color_order(const Family& family, const std::vector<std::vector<std::string>>& ties) {
  std::map<std::string, size_t> rank;  // name -> place within its tie group
  std::map<uint32_t, size_t> group_size;
  for (const auto& t : ties) {
    if (t[0] != family.name) continue;
    if (t.size() < 3) fail("ties.txt: a group needs a family and at least two names");
    for (size_t i = 1; i < t.size(); ++i) rank[t[i]] = i;
  }
  std::map<uint32_t, size_t> count;
  for (const Name& n : family.names) ++count[n.color];
  for (const Name& n : family.names) {
    bool tied = count[n.color] > 1;
    if (tied != (rank.count(n.text) == 1)) {
      fail(family.name + ": " + n.text +
           (tied ? " shares its colour but is in no tie group"
                 : " is in a tie group but its colour is its own"));
    }
    if (tied) ++group_size[n.color];
  }
  for (const auto& t : ties) {
    if (t[0] != family.name) continue;
    uint32_t first = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      auto it = std::find_if(family.names.begin(), family.names.end(),
                             [&](const Name& n) { return n.text == t[i]; });
      if (it == family.names.end()) fail("ties.txt: " + t[i] + " is not in " + family.name);
      if (i == 1) first = it->color;
      if (it->color != first) fail("ties.txt: " + t[i] + " differs in colour from " + t[1]);
    }
    if (group_size[first] != t.size() - 1)
      fail("ties.txt: the group of " + t[1] + " misses names of its colour");
  }
  std::vector<size_t> order(family.names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Name &na = family.names[a], &nb = family.names[b];
    if (na.color != nb.color) return na.color < nb.color;
    return rank.at(na.text) < rank.at(nb.text);
  });
  return order;
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void append32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, value);
}
void append_text(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// The register the table's checks use: started at 0xFFFFFFFF and not inverted
// at the end, which is the complement of the standard CRC-32.
uint32_t check_register(const uint8_t* data, size_t size) {
  return ~static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// One family: its header, its records, the by-name index, the by-colour index.
void append_family(std::vector<uint8_t>& table, const Family& family,
                   const std::vector<std::vector<std::string>>& ties) {
  size_t header = table.size();
  table.resize(header + 16);
  append_text(table, family.name);
  std::vector<uint32_t> records;
  for (const Name& n : family.names) {
    records.push_back(static_cast<uint32_t>(table.size()));
    append32(table, 0);  // link word, set when the table is loaded
    append32(table, n.color);
    append32(table, 0);  // name word, set when the table is loaded
    append_text(table, n.text);
  }
  std::vector<size_t> by_name(family.names.size());
  for (size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(),
            [&](size_t a, size_t b) { return name_before(family.names[a].text, family.names[b].text); });
  size_t by_name_at = table.size();
  for (size_t i : by_name) append32(table, records[i]);
  size_t by_color_at = table.size();
  for (size_t i : color_order(family, ties)) append32(table, records[i]);
  put32(table, header, static_cast<uint32_t>(family.names.size()));
  put32(table, header + 4, records.empty() ? 0 : records.front());
  put32(table, header + 8, static_cast<uint32_t>(by_name_at));
  put32(table, header + 12, static_cast<uint32_t>(by_color_at));
}

std::vector<uint8_t> build_table(const std::vector<Family>& families,
                                 const std::vector<std::vector<std::string>>& ties) {
  std::vector<uint8_t> table(kSignature, kSignature + kSignatureSize);
  table.resize(kCheckedFrom);
  put32(table, 14, static_cast<uint32_t>(families.size()));
  table.resize(kCheckedFrom + 4 * families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    put32(table, kCheckedFrom + 4 * i, static_cast<uint32_t>(table.size()));
    append_family(table, families[i], ties);
  }
  put32(table, 6, static_cast<uint32_t>(table.size()));
  put32(table, 10, check_register(table.data() + kCheckedFrom, table.size() - kCheckedFrom));
  return table;
}

std::vector<uint8_t> deflate_checked(const std::vector<uint8_t>& table) {
  uLongf size = compressBound(table.size());
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, table.data(), table.size(), Z_BEST_COMPRESSION) != Z_OK) {
    fail("deflate failed");
  }
  packed.resize(size);
  std::vector<uint8_t> back(table.size());
  uLongf back_size = back.size();
  if (uncompress(back.data(), &back_size, packed.data(), packed.size()) != Z_OK || back != table) {
    fail("the deflated table does not inflate back to itself");
  }
  return packed;
}

void write_source(const std::string& path, const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> stored;
  append32(stored, static_cast<uint32_t>(packed.size()));
  append32(stored, check_register(packed.data(), packed.size()));
  stored.insert(stored.end(), packed.begin(), packed.end());

  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Generated at build time by tools/colortable from its name lists.\n"
           "#include \"core/qsf_colors.h\"\n\n"
           "const uint8_t cnColorNamesTable[] = {";
    for (size_t i = 0; i < stored.size(); ++i) {
      out << (i % 16 == 0 ? "\n   " : "") << " " << static_cast<unsigned>(stored[i]) << ",";
    }
    out << "\n};\nconst int32_t cnColorNamesTableSize = " << stored.size() << ";\n";
    if (!out) fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: colortable <data folder> <output .cpp>\n";
    return 2;
  }
  try {
    std::vector<Family> families = read_families(argv[1]);
    resolve_base_colors(families);
    size_t names = 0;
    for (const Family& f : families) {
      check_names(f);
      names += f.names.size();
    }
    if (names != kNameCount)
      fail("expected " + std::to_string(kNameCount) + " names, found " + std::to_string(names));
    std::vector<uint8_t> table = build_table(families, read_lines(std::string(argv[1]) + "/ties.txt"));
    if (table.size() != kTableSize) {
      fail("the table has " + std::to_string(table.size()) + " bytes, the layout needs " +
           std::to_string(kTableSize));
    }
    write_source(argv[2], deflate_checked(table));
  } catch (const std::exception& e) {
    std::cerr << "colortable: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
