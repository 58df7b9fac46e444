// Settings-table and actions-table XML writers.
#include "settings_xml.h"

namespace host {
namespace {

// Appends one attribute as a space, the name, `="`, the escaped value and a closing quote. Only
// the value is escaped, so names must be plain. For example, name Caption and value a<b give `
// Caption="a&lt;b"`.
void Attribute(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  out += u' ';
  out += name;
  out += u"=\"";
  out += XmlEscape(value);
  out += u'"';
}

}  // namespace

// Only Compact gives the declaration with no space before "?>"; any other value gives the spaced
// form.
std::u16string XmlDeclarationText(XmlDeclaration style) {
  return style == XmlDeclaration::Compact ? u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                          : u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
}

std::u16string XmlEscape(std::u16string_view text) {
  std::u16string out;
  // Reserving the input length covers the case where nothing needs escaping; each of the five
  // reserved characters grows the output beyond that.
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes the whole tree in one pass in table order, with no indentation. A single newline follows
// the declaration, then Settings, Page, Group and Parameter elements. An empty group list still
// gives an empty Page.
std::u16string WriteTableParameters(const SettingsTable& table, XmlDeclaration style) {
  std::u16string out = XmlDeclarationText(style);
  out += u"\n<Settings><Page";
  Attribute(out, u"Caption", table.pageCaption);
  out += u'>';
  for (const SettingGroup& group : table.groups) {
    out += u"<Group";
    Attribute(out, u"Caption", group.caption);
    out += u'>';
    for (const SettingParameter& p : group.parameters) {
      out += u"<Parameter";
      Attribute(out, u"Name", p.name);
      Attribute(out, u"Caption", p.caption);
      // Description is left out when empty. DefaultValue is left out unless hasDefault is set,
      // even if the string holds text. ReadOnly appears only as "True".
      if (!p.description.empty()) Attribute(out, u"Description", p.description);
      Attribute(out, u"TypeValue", p.typeValue);
      if (p.hasDefault) Attribute(out, u"DefaultValue", p.defaultValue);
      if (p.readOnly) Attribute(out, u"ReadOnly", u"True");
      // A parameter without choices closes itself. Otherwise it gets a ChoiceList whose Items
      // carry the value as an attribute and the escaped caption as element text.
      if (p.choices.empty()) {
        out += u"/>";
        continue;
      }
      out += u"><ChoiceList>";
      for (const ChoiceItem& item : p.choices) {
        out += u"<Item";
        Attribute(out, u"Value", item.value);
        out += u'>';
        out += XmlEscape(item.caption);
        out += u"</Item>";
      }
      out += u"</ChoiceList></Parameter>";
    }
    out += u"</Group>";
  }
  out += u"</Page></Settings>";
  return out;
}

// Uses the same framing as the settings table; an empty vector gives the declaration, a newline
// and `<Actions></Actions>`.
std::u16string WriteActionsTable(const std::vector<ActionEntry>& actions, XmlDeclaration style) {
  std::u16string out = XmlDeclarationText(style);
  out += u"\n<Actions>";
  for (const ActionEntry& a : actions) {
    out += u"<Action";
    Attribute(out, u"Name", a.name);
    Attribute(out, u"Caption", a.caption);
    out += u"/>";
  }
  out += u"</Actions>";
  return out;
}

}  // namespace host
