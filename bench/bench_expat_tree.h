// The small tree expat's handlers build in the reference runs: what an
// application reading the same content would keep of it.
#pragma once

#include <expat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Children are held by pointer, so a node keeps its address while its parent's list grows.
struct rNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<rNode>> children;
  std::vector<std::string> texts;
};

struct rTreeBuilder {
  rNode root;
  // The stack starts with this object's own root, so a copied or moved builder would still point
  // into the old one.
  std::vector<rNode*> open{&root};
};

inline void tree_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* b = static_cast<rTreeBuilder*>(data);
  auto node = std::make_unique<rNode>();
  node->name = name;
  // Expat passes names and values in turn, ended by a null name.
  for (; *attributes != nullptr; attributes += 2) node->attributes.emplace_back(attributes[0], attributes[1]);
  rNode* raw = node.get();
  b->open.back()->children.push_back(std::move(node));
  b->open.push_back(raw);
}
inline void tree_end(void* data, const XML_Char*) {
  static_cast<rTreeBuilder*>(data)->open.pop_back();
}
inline void tree_text(void* data, const XML_Char* text, int length) {
  // The text has no terminating zero, and one run may arrive in several calls, each kept as its
  // own entry.
  static_cast<rTreeBuilder*>(data)->open.back()->texts.emplace_back(text, static_cast<size_t>(length));
}
