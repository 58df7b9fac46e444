// Writers of the two XML texts of the contract: the settings table that
// GetParameters returns and the actions table of GetAdditionalActions. Every
// caption and value is escaped as XML requires.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Whether the declaration closes with "?>" or " ?>".
enum class XmlDeclaration { Compact, SpaceBeforeClose };

std::u16string XmlDeclarationText(XmlDeclaration style);

// Escapes the five characters XML reserves (& < > " ').
std::u16string XmlEscape(std::u16string_view text);

struct ChoiceItem {
  std::u16string value;    // what SetParameter receives
  std::u16string caption;  // what the user sees
};

struct SettingParameter {
  std::u16string name;
  std::u16string caption;
  std::u16string typeValue;     // "String", "Number" or "Boolean"
  std::u16string description;   // written only when not empty
  std::u16string defaultValue;  // written only when hasDefault
  bool hasDefault = false;
  bool readOnly = false;        // writes ReadOnly="True"
  std::vector<ChoiceItem> choices;  // a ChoiceList when not empty
};

struct SettingGroup {
  std::u16string caption;
  std::vector<SettingParameter> parameters;
};

struct SettingsTable {
  std::u16string pageCaption;
  std::vector<SettingGroup> groups;
};

std::u16string WriteTableParameters(const SettingsTable& table,
                                    XmlDeclaration style = XmlDeclaration::Compact);

struct ActionEntry {
  std::u16string name;
  std::u16string caption;
};

std::u16string WriteActionsTable(const std::vector<ActionEntry>& actions,
                                 XmlDeclaration style = XmlDeclaration::Compact);

}  // namespace host
