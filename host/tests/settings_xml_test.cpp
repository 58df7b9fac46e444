/*
 * Checks the XML writers. WriteTableParameters nests pages, groups and parameters as Settings,
 * Page, Group and Parameter elements, and WriteActionsTable lists Action elements in the order
 * given. Both start with an XML declaration that has no space before ?> by default, or a space
 * with XmlDeclaration::SpaceBeforeClose. Attribute values and element content are escaped.
 */
#include "settings_xml.h"

#include <gtest/gtest.h>

namespace {

// A parameter with no description, default, read-only flag or choices carries only Name, Caption
// and TypeValue and closes itself.
TEST(SettingsXml, MinimalParameterIsComplete) {
  host::SettingsTable table{u"Page", {{u"Group", {{u"Port", u"Port", u"String"}}}}};
  EXPECT_EQ(host::WriteTableParameters(table),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            u"<Settings><Page Caption=\"Page\"><Group Caption=\"Group\">"
            u"<Parameter Name=\"Port\" Caption=\"Port\" TypeValue=\"String\"/>"
            u"</Group></Page></Settings>");
}

TEST(SettingsXml, OptionalAttributesChoiceListAndEscaping) {
  host::SettingParameter p;
  p.name = u"Reader";
  p.caption = u"Reader <model> & \"type\"";
  p.typeValue = u"Number";
  p.description = u"O'Neil";
  p.defaultValue = u"1";
  p.hasDefault = true;
  p.readOnly = true;
  p.choices = {{u"1", u"A&B"}, {u"2", u"Второй"}};
  host::SettingsTable table{u"Настройки", {{u"G", {p}}}};
  // All five special characters are escaped in attributes, and & in item content. Cyrillic text is
  // written as is.
  std::u16string xml = host::WriteTableParameters(table, host::XmlDeclaration::SpaceBeforeClose);
  EXPECT_EQ(xml.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u);
  EXPECT_NE(xml.find(u"Caption=\"Reader &lt;model&gt; &amp; &quot;type&quot;\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"Description=\"O&apos;Neil\""), std::u16string::npos);
  // DefaultValue and ReadOnly follow TypeValue in that order. With choices, the Parameter gets a
  // ChoiceList child instead of closing itself.
  EXPECT_NE(xml.find(u"TypeValue=\"Number\" DefaultValue=\"1\" ReadOnly=\"True\">"
                     u"<ChoiceList><Item Value=\"1\">A&amp;B</Item><Item Value=\"2\">Второй</Item>"
                     u"</ChoiceList></Parameter>"),
            std::u16string::npos)
      << "a parameter with a choice list keeps its TypeValue";
}

TEST(ActionsXml, ActionsInOrderEscaped) {
  std::u16string xml = host::WriteActionsTable({{u"A", u"First"}, {u"B", u"x<y"}},
                                               host::XmlDeclaration::SpaceBeforeClose);
  EXPECT_EQ(xml, u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Actions>"
                 u"<Action Name=\"A\" Caption=\"First\"/><Action Name=\"B\" Caption=\"x&lt;y\"/>"
                 u"</Actions>");
  // An empty list still writes an empty Actions element, and the default declaration has no space
  // before ?>.
  EXPECT_EQ(host::WriteActionsTable({}), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Actions></Actions>");
}

}  // namespace
