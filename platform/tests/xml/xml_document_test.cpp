// The XML engine: the DOM's white-space rules, node names, attributes, refused documents and
// kept messages, schema validation and whole-file saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/xml/xml_document.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::xml {
namespace {

// A failed parse is recorded without ending the test, and the document is returned all the same.
// The engine has to be available, because Create gives null while it is switched off.
std::unique_ptr<Document> Parsed(std::string_view text) {
  auto document = Document::Create();
  EXPECT_TRUE(document->Parse(text)) << text;
  return document;
}

// Walks the siblings until a Node tests false. White space kept as a node shows up as "#text", so
// one string tells both the order of the children and which blanks survived.
std::string ChildNames(const Node& node) {
  std::string names;
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) {
    names += child.Name() + ";";
  }
  return names;
}

TEST(XmlDocument, WhiteSpaceFollowsTheNearestXmlSpace) {
  auto document = Parsed(
      "<root>\n  <a> x </a>\n  <!-- c -->\n  <p xml:space=\"preserve\">\n    <b> y </b>\n"
      "    <q xml:space=\"default\">\n      <c> z </c>\n    </q>\n  </p>\n</root>");
  const Node root = document->Root();
  EXPECT_EQ(ChildNames(root), "a;#comment;p;");
  const Node a = root.FirstChild();
  EXPECT_EQ(a.Text(), "x") << "trimmed outside preserve";
  // Two steps lead from a to p, over the comment; the line breaks between them made no nodes.
  const Node p = a.NextSibling().NextSibling();
  // The three "#text" entries are the blank runs before b, between b and q, and after q.
  EXPECT_EQ(ChildNames(p), "#text;b;#text;q;#text;");
  const Node b = p.FirstChild().NextSibling();
  EXPECT_EQ(b.Text(), " y ") << "exact inside preserve";
  const Node q = b.NextSibling().NextSibling();
  // The nearest xml:space decides: q sets it back to default, so its blanks are dropped although
  // it lies inside p.
  EXPECT_EQ(ChildNames(q), "c;");
  EXPECT_EQ(q.FirstChild().Text(), "z");
}

TEST(XmlDocument, AttributesTellAbsentFromEmpty) {
  // The prefix x is used before the xmlns:x that binds it, which XML allows within one tag.
  auto document = Parsed("<i name=\"\" default=\"false\" x:y=\"1\" xmlns:x=\"urn:x\"/>");
  const Node item = document->Root();
  EXPECT_EQ(item.Attribute("name"), std::optional<std::string>(""));
  EXPECT_EQ(item.Attribute("default"), std::optional<std::string>("false"));
  EXPECT_EQ(item.Attribute("missing"), std::nullopt);
  EXPECT_EQ(item.Attribute("y"), std::nullopt) << "only attributes without a namespace";
}

TEST(XmlDocument, RefusesDtdsAndKeepsItsMessages) {
  // The first two are well formed and are refused for their DOCTYPE, one with nested entities and
  // one with an external DTD. The others fail as XML: a wrong end tag and no root element.
  const char* refused[] = {
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>",
      "<!DOCTYPE r SYSTEM \"http://192.0.2.1/r.dtd\"><r/>",
      "<r><x></r>",
      "",
  };
  for (const char* text : zr::testing::Rows(refused)) {
    auto document = Document::Create();
    EXPECT_FALSE(document->Parse(text, "input.xml")) << text;
    EXPECT_FALSE(document->Root()) << text;
    EXPECT_FALSE(document->errors().empty()) << text;
  }
  auto document = Document::Create();
  EXPECT_FALSE(document->Parse("<r>\n<x>\n</r>", "input.xml"));
  ASSERT_FALSE(document->errors().empty());
  EXPECT_EQ(document->errors().front().file, "input.xml");
  // The mistake shows at the end tag of r on the third line, where x is still open.
  EXPECT_EQ(document->errors().front().line, 3);
}

TEST(XmlDocument, ValidatesAgainstASchemaAndSavesWhole) {
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path folder = root.path() / "xml";
  std::filesystem::create_directories(folder);
  const std::filesystem::path xsd = folder / "r.xsd";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before Schema::Load reads it. The schema allows r to hold at most one n, which must be an
  // integer.
  std::ofstream(xsd) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\">"
                        "<xs:complexType><xs:sequence><xs:element name=\"n\" type=\"xs:int\" minOccurs=\"0\"/>"
                        "</xs:sequence></xs:complexType></xs:element></xs:schema>";
  auto schema = Schema::Load(xsd);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(Schema::Load(folder / "missing.xsd"), nullptr);
  auto document = Document::Create();
  document->SetSchema(schema);
  // With a schema set, Parse validates as well: "x" is no integer. The empty r after it passes,
  // because n may be left out.
  EXPECT_FALSE(document->Parse("<r><n>x</n></r>"));
  ASSERT_TRUE(document->Parse("<r/>"));
  EXPECT_TRUE(document->Root().AppendElement("n").AppendText(u"5"));
  // The refused text must leave no trace, as the bytes compared at the end hold only the n
  // element.
  EXPECT_FALSE(document->Root().AppendText(u"\u0001")) << "XML 1.0 cannot carry it";
  EXPECT_TRUE(document->Validate());

  const std::filesystem::path file = folder / "r.xml";
  ASSERT_TRUE(document->Save(file));
  EXPECT_EQ(document->Load(file), LoadResult::kLoaded);
  EXPECT_EQ(document->Load(folder / "none.xml"), LoadResult::kMissing);
  EXPECT_EQ(document->Load(folder), LoadResult::kUnreadable);
  EXPECT_FALSE(document->Save(folder / "no folder" / "r.xml"));
  // Counted after the failed save too. The two files are r.xsd and r.xml.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 2u) << "no temporary file is left behind";
  std::ostringstream bytes;
  bytes << std::ifstream(file).rdbuf();
  EXPECT_EQ(bytes.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><n>5</n></r>\n");
}

TEST(XmlDocument, EngineCanBeMadeUnavailable) {
  // The switch holds for the whole process, so it has to be turned on again before another test
  // asks for a document.
  SetEngineAvailable(false);
  EXPECT_EQ(Document::Create(), nullptr);
  SetEngineAvailable(true);
  EXPECT_NE(Document::Create(), nullptr);
}

}  // namespace
}  // namespace zr::xml
