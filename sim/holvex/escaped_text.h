// The stand-in module's escaping of a text on one line: \n \r \t \\ stand for
// their characters. Its scenario values are read with Unescape and its log
// fields written with Escape, so a test reads the log back with Unescape.
#pragma once

#include <string>

namespace holvex_sim {

inline std::string Escape(const std::string& field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size()) {
      const char c = field[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace holvex_sim
