// File-backed registry stand-in (Linux).
#include "registry_store.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace host {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips trailing backslashes so "A\B\" and "A\B" name the same key; a key made only of
// backslashes becomes empty.
std::string Normalize(std::string key) {
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// "@" from the file and "" from callers both map to the empty name, which is the key's default
// value.
std::string ValueName(const std::string& name) { return name == "@" ? std::string() : name; }

}  // namespace

std::string RegistryStore::DefaultPath() {
  const char* path = std::getenv(kEnvironmentVariable);
  return path ? path : "";
}

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

bool RegistryStore::Load() {
  keys_.clear();
  if (path_.empty()) return false;
  std::ifstream in(path_);
  if (!in) return true;  // no file yet: an empty registry
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    // Drops the carriage return of a CRLF line ending, because the header test below looks at the
    // last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A header sets the current key and creates it even if it has no values, keeping the spelling
    // it was first seen with.
    if (line.front() == '[' && line.back() == ']') {
      current = Normalize(line.substr(1, line.size() - 2));
      Key& key = keys_[Lower(current)];
      if (key.name.empty()) key.name = current;
      continue;
    }
    const size_t eq = line.find('=');
    // Lines without '=' or before any header are skipped. The name ends at the first '=', so
    // "a=b=c" gives name "a" and value "b=c".
    if (eq == std::string::npos || current.empty()) continue;
    WriteValue(current, line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

bool RegistryStore::Save() const {
  if (path_.empty()) return false;
  // The new text goes to a sibling file that is then renamed over the old one, so a failed write
  // leaves the previous file in place.
  const std::string temporary = path_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return false;
    for (const auto& [lower, key] : keys_) {
      out << "[" << key.name << "]\n";
      for (const auto& [valueLower, value] : key.values) {
        const std::string& name = key.valueNames.at(valueLower);
        out << (name.empty() ? "@" : name) << "=" << value << "\n";
      }
    }
    // A failed write anywhere in the loop leaves the stream bad, and the rename is then skipped.
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path_.c_str()) == 0;
}

bool RegistryStore::HasKey(const std::string& key) const { return keys_.count(Lower(Normalize(key))) != 0; }

bool RegistryStore::ReadValue(const std::string& key, const std::string& name, std::string* value) const {
  auto k = keys_.find(Lower(Normalize(key)));
  if (k == keys_.end()) return false;
  auto v = k->second.values.find(Lower(ValueName(name)));
  if (v == k->second.values.end()) return false;
  if (value) *value = v->second;
  return true;
}

void RegistryStore::WriteValue(const std::string& key, const std::string& name, const std::string& value) {
  const std::string path = Normalize(key);
  // Every parent key exists too, as in the registry.
  for (size_t slash = path.find('\\'); slash != std::string::npos; slash = path.find('\\', slash + 1)) {
    Key& parent = keys_[Lower(path.substr(0, slash))];
    if (parent.name.empty()) parent.name = path.substr(0, slash);
  }
  Key& k = keys_[Lower(path)];
  if (k.name.empty()) k.name = path;
  const std::string lower = Lower(ValueName(name));
  k.values[lower] = value;
  // A value written again under a different letter case keeps its first spelling.
  if (!k.valueNames.count(lower)) k.valueNames[lower] = ValueName(name);
}

std::vector<std::string> RegistryStore::SubKeys(const std::string& key) const {
  // The trailing separator keeps a sibling such as "A\BC" from matching "A\B".
  const std::string prefix = Lower(Normalize(key)) + "\\";
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& [lower, k] : keys_) {
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    // The stored name can be sliced at the lower-case prefix's length, because Lower changes no
    // lengths.
    const std::string rest = k.name.substr(prefix.size());
    const std::string child = rest.substr(0, rest.find('\\'));
    // Deeper keys repeat the same child name; the set keeps only the first one met, in lower-case
    // map order.
    if (!child.empty() && seen.insert(Lower(child)).second) out.push_back(child);
  }
  return out;
}

void RegistryStore::DeleteKey(const std::string& key) {
  const std::string lower = Lower(Normalize(key));
  for (auto it = keys_.begin(); it != keys_.end();) {
    // Matches the key itself and every key below it, but not a sibling that only shares the text,
    // such as "A\BC" for "A\B".
    if (it->first == lower || it->first.compare(0, lower.size() + 1, lower + "\\") == 0) {
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace host
