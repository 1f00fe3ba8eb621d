#include "platform/Xml.XMLDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestEnv.h"

namespace {

using xml::IXMLNode;

std::string RoundTrip(const std::string& text) {
  auto doc = xml::LoadXMLDocument(text);
  return doc->DocumentElement()->XML();
}

// Texts the writer must give back byte for byte: they are already in its form.
TEST(XmlWriter, WritesItsOwnFormBackUnchanged) {
  static const char* const kCases[] = {
      "<a/>",
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "Version=\"3.3\" Total=\"10\"><cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"A &amp; B &quot;x&quot; &apos;y&apos; &lt;z&gt;\"/>"
      "<cfdi:Conceptos><cfdi:Concepto Importe=\"1\"/><cfdi:Concepto Importe=\"2\"/></cfdi:Conceptos></cfdi:Comprobante>",
      "<r z=\"1\" a=\"2\" m=\"3\"/>",                       // attribute order kept
      "<r><t>caf\xC3\xA9 &amp; &lt;pan&gt; \"q\" 'a'</t></r>",  // quotes in text escaped on write
      "<r a=\"\"><e/></r>",
      "<r xmlns=\"urn:x\" xmlns:p=\"urn:p\"><p:c p:at=\"v\"/></r>",
      "<r>one<b/>two</r>",
      "<r><![CDATA[a<b]]></r>",
  };
  for (const char* c : kCases) {
    SCOPED_TRACE(c);
    std::string expected = c;
    // Text quotes come back as entities: the writer escapes all five.
    if (expected.find("\"q\" 'a'") != std::string::npos)
      expected.replace(expected.find("\"q\" 'a'"), 7, "&quot;q&quot; &apos;a&apos;");
    EXPECT_EQ(RoundTrip(c), expected);
    // Appended after a caller's text, the same bytes, the caller's kept.
    std::string appended = "<?x?>";
    xml::LoadXMLDocument(c)->DocumentElement()->AppendXML(appended);
    EXPECT_EQ(appended, "<?x?>" + expected);
  }
}

TEST(XmlWriter, NormalisesWhatItsFormDoesNotHave) {
  struct Case {
    const char* in;
    const char* out;
  } static const kCases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a x='1' />\n  <b></b>\n</r>\n", "<r><a x=\"1\"/><b/></r>"},
      {"<r><!-- note --><a/><?pi x?></r>", "<r><a/></r>"},
      {"<r a=\"&#65;&#x42;\">&#169;</r>", "<r a=\"AB\">\xC2\xA9</r>"},
      {"<r a=\"x&gt;y\" b='\"'/>", "<r a=\"x&gt;y\" b=\"&quot;\"/>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RoundTrip(c.in), c.out);
  }
}

TEST(XmlDocument, DeclarationAndParseErrors) {
  auto doc = xml::NewXMLDocument("1.0");
  EXPECT_EQ(doc->XML(), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(doc->DocumentElement(), nullptr);

  auto loaded = xml::LoadXMLDocument("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  EXPECT_EQ(loaded->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  // A Latin-1 text is read as such and is UTF-8 from then on.
  auto latin = xml::LoadXMLDocument("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\"/>");
  EXPECT_EQ(latin->XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xC3\xA9\"/>");

  for (const char* bad : {"", "<r>", "<r></s>", "<a/><b/>", "text only"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(xml::LoadXMLDocument(bad), xml::EDOMParseError);
  }
}

// Characters XML forbids are refused wherever they stand, as references
// too: decoded they would be bytes that are no UTF-8, or a NUL that ends a
// value early ("X&#0;tail" read "X").
TEST(XmlDocument, ForbiddenCharactersAreNotWellFormed) {
  using namespace std::string_literals;
  const std::string kBad[] = {
      "<r a=\"X&#0;tail\"/>",
      "<r>&#x0;</r>",
      "<r>&#xD800;</r>",
      "<r a=\"&#xdfff;\"/>",
      "<r>&#55296;</r>",
      "<r>&#x110000;</r>",
      "<r>&#x00000000000110000;</r>",
      "<r>&#99999999999999999999;</r>",
      "<r>&#1;</r>",
      "<r a=\"#1 &amp; &#\">&lt;&#1;</r>",  // a '#' and '&'s before it
      "<r>&#x1F;</r>",
      "<r>&#x0b;</r>",
      "<r>\x01</r>",
      "<r a=\"\x0c\"/>",
      "<r/>\0"s,
      "<r/>\0<garbage/>"s,
      "<r>a\0b</r>"s,
      "<?xml version=\"1.0\"?><r/>\n\0trailing"s,
      "\xFF\xFE<\0r\0>\0&\0#\0x\0D\0\x38\0\x30\0\x30\0;\0<\0/\0r\0>\0"s,  // UTF-16LE
      "\xFF\xFE<\0r\0/\0>\0\0\0"s,
  };
  for (const std::string& bad : kBad) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(xml::LoadXMLDocument(bad), xml::EDOMParseError);
  }
  // What XML allows stays: tab, CR, LF, the last character, references in
  // comments, CDATA and instructions, and UTF-16's own zero bytes.
  const std::string kGood[] = {
      "<r a=\"&#9;&#xA;&#13;\">&#x10FFFF;&#xD7FF;&#xE000;&#32;</r>",
      "<r><!-- &#0; --><![CDATA[&#1;]]><?pi &#xD800;?></r>",
      "<r>\t\r\n</r>",
      "\xFF\xFE<\0r\0/\0>\0"s,
  };
  for (const std::string& good : kGood) {
    SCOPED_TRACE(good);
    EXPECT_NO_THROW(xml::LoadXMLDocument(good));
  }
  // The same at every place in a longer text (read in blocks of bytes).
  for (size_t pad = 0; pad < 17; ++pad) {
    const std::string before = "<root a=\"" + std::string(pad, 'x'), after = "\" b=\"0123456789abcdef\"/>";
    SCOPED_TRACE(pad);
    for (const char* bad : {"\x01", "\x1F", "&#1;", "&#x0b;"})
      EXPECT_THROW(xml::LoadXMLDocument(before + bad + after), xml::EDOMParseError) << bad;
    EXPECT_NO_THROW(xml::LoadXMLDocument(before + "\t\r\n&amp;#1;\xC3\x81\xC2\x8A" + after));
  }
}

// A value appended escaped reads as the tree writes the same value and as
// each mark replaced by its reference, also written into room of six bytes a
// byte; long values are scanned sixteen bytes at a time, so marks and NULs
// stand at either end of a block and every length runs up to past two
// blocks, clean and with each mark or a NUL first, in the middle and last.
// A NUL is passed as it stands, as the tree writes any other control
// character; the tree itself refuses it, never keeping a value cut at it.
TEST(XmlNode, AppendEscapedWritesAsTheTreeWrites) {
  using namespace std::string_literals;
  std::vector<std::string> values = {
      ""s, "plain text ñ"s, "a&b"s, "\"<'>&"s, "tail&"s, "cut\0after&"s, "\0"s, "x\0"s, "0123456789abcde&"s,
      "0123456789abcdef<x"s, "&123456789abcdef'"s, "Artículo número 12 & accesorios >"s, std::string(17, '"') + "'",
      "0123456789abcdefghij\0after & more text past"s, "ñandú años 1234&"s};
  for (size_t n = 1; n <= 34; ++n) {
    std::string clean;
    for (size_t i = 0; i < n; ++i) clean += static_cast<char>('a' + i % 26);
    values.push_back(clean);
    for (const char mark : {'&', '"', '\'', '<', '>', '\0'})
      for (const size_t at : {size_t{0}, n / 2, n - 1}) {
        values.push_back(clean);
        values.back()[at] = mark;
      }
  }
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    auto doc = xml::NewXMLDocument();
    auto root = doc->GetDocBinding("r", &xml::MakeNode<xml::TXMLNode>, "");
    std::string written = value;  // the tree's text, with \x01 in each NUL's place
    std::replace(written.begin(), written.end(), '\0', '\x01');
    root->SetAttribute("a", written);
    const std::string tree = root->XML();
    std::string expected = tree;
    std::replace(expected.begin(), expected.end(), '\x01', '\0');
    if (value.find('\0') != std::string::npos) {
      EXPECT_THROW(root->SetAttribute("a", value), xml::ENulCharacterError);
      EXPECT_THROW(root->SetText(value), xml::ENulCharacterError);
      EXPECT_EQ(root->XML(), tree);  // nothing set
    }
    std::string reference = "<r a=\"";
    for (const char c : value) {
      const char* const kReferences[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
      const size_t mark = std::string_view("&<>\"'").find(c);
      reference += mark == std::string_view::npos ? std::string(1, c) : kReferences[mark];
    }
    EXPECT_EQ(reference + "\"/>", expected);
    std::string out = "<r a=\"";
    xml::AppendEscaped(out, value);
    EXPECT_EQ(out + "\"/>", expected);
    std::string room(6 * value.size(), '\0');
    room.resize(xml::AppendEscaped(room.data(), value) - room.data());
    EXPECT_EQ("<r a=\"" + room + "\"/>", expected);
  }
}

// A text writer whose children are opened by name, as a generated one opens them.
class TTestWriter : public xml::TElementWriter {
 public:
  using xml::TElementWriter::TElementWriter;
  TTestWriter Child(std::string_view local) { return TTestWriter(Children(), Prefix(), local); }
};

// An element written as text reads as the tree writes it: with or without a
// prefix, without children ("/>") or with them, values to escape, and long
// names and values.
TEST(XmlElementWriter, WritesWhatTheTreeWrites) {
  const std::string long_value = std::string(300, 'v') + "&<";
  const std::string long_name = "n" + std::string(300, 'a');
  for (const std::string prefix : {"", "p"}) {
    SCOPED_TRACE(prefix);
    auto doc = xml::NewXMLDocument();
    auto root = doc->GetDocBinding(prefix.empty() ? "r" : prefix + ":r", &xml::MakeNode<xml::TXMLNode>, "");
    auto e = root->AddChild("e");
    e->SetAttribute("a", "x\"'y");
    e->SetAttribute(long_name, long_value);
    e->AddChild("c")->SetAttribute("d", "");
    e->AddChild(long_name);
    auto bare = root->AddChild("e");

    std::string out;
    TTestWriter w(out, prefix, "e");
    w.SetAttribute("a", "x\"'y");
    w.SetAttribute(long_name, long_value);
    TTestWriter c = w.Child("c");
    c.SetAttribute("d", "");
    c.Close();
    w.Child(long_name).Close();
    w.Close();
    TTestWriter(out, prefix, "e").Close();
    EXPECT_EQ(out, e->XML() + bare->XML());
  }
}

TEST(XmlNode, AttributesReadCreateAndKeepOrder) {
  auto root = xml::LoadXMLDocument("<r b=\"2\"/>")->DocumentElement();
  EXPECT_EQ(root->AttributeText("a"), "");  // absent: created empty
  EXPECT_EQ(root->XML(), "<r b=\"2\" a=\"\"/>");
  EXPECT_FALSE(root->AttributeValue("a").has_value());  // empty is Null
  root->SetAttribute("b", "");  // keeps the attribute, empty
  root->SetAttribute("c", "3");
  root->SetAttribute("b", "4");  // keeps its place
  EXPECT_EQ(root->XML(), "<r b=\"4\" a=\"\" c=\"3\"/>");
  root->RemoveAttribute("a");
  EXPECT_EQ(root->XML(), "<r b=\"4\" c=\"3\"/>");
  EXPECT_TRUE(root->HasAttribute("b"));
  EXPECT_FALSE(root->HasAttribute("a"));
}

TEST(XmlNode, XsiAttributeDeclaresItsPrefixWhereNeeded) {
  auto doc = xml::NewXMLDocument();
  auto xsd = doc->GetDocBinding("tfd:T", &xml::MakeNode<xml::TXMLNode>, "");
  xsd->DeclareNamespace("tfd", "urn:t");
  xsd->SetAttribute("xsi:schemaLocation", "urn:t t.xsd");
  EXPECT_EQ(xsd->XML(), "<tfd:T xmlns:tfd=\"urn:t\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xsi:schemaLocation=\"urn:t t.xsd\"/>");
  // In scope through an ancestor: no second declaration.
  auto root = xml::LoadXMLDocument("<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><c/></r>")
                  ->DocumentElement();
  auto c = root->ChildNodes("c");
  c->SetAttribute("xsi:schemaLocation", "x");
  EXPECT_EQ(c->XML(), "<c xsi:schemaLocation=\"x\"/>");
}

TEST(XmlNode, TextSetEvenEmptyWritesStartAndEndTags) {
  auto root = xml::LoadXMLDocument("<r><a/><b>old</b></r>")->DocumentElement();
  root->ChildNodes("a")->SetText("");
  root->ChildNodes("b")->SetText("x<y");
  EXPECT_EQ(root->XML(), "<r><a></a><b>x&lt;y</b></r>");
  EXPECT_EQ(root->ChildNodes("b")->Text(), "x<y");
}

TEST(XmlNode, ChildrenMatchByLocalNameInTheParentsNamespace) {
  auto root = xml::LoadXMLDocument(
                  "<p:r xmlns:p=\"urn:a\" xmlns:q=\"urn:b\"><q:e n=\"other\"/><p:e n=\"mine\"/>"
                  "<e xmlns=\"urn:a\" n=\"default\"/></p:r>")
                  ->DocumentElement();
  EXPECT_EQ(root->ChildNodes("e")->AttributeText("n"), "mine");
  EXPECT_EQ(root->ChildNodes("q:e")->AttributeText("n"), "other");  // prefixed: qualified name
  EXPECT_EQ(root->NamespaceURI(), "urn:a");
  EXPECT_EQ(root->LocalName(), "r");
  EXPECT_EQ(root->Prefix(), "p");
  // Absent: created last, with the parent's prefix (so in its namespace).
  auto made = root->ChildNodes("made");
  EXPECT_EQ(made->NodeName(), "p:made");
  EXPECT_EQ(made->NamespaceURI(), "urn:a");
  EXPECT_EQ(root->ChildCount(), 4);
  EXPECT_EQ(root->FindChild("absent"), nullptr);
  EXPECT_EQ(root->ChildCount(), 4);
  // A parent with no namespace finds a child in any.
  auto bare = xml::LoadXMLDocument("<r><e xmlns=\"urn:z\"/></r>")->DocumentElement();
  EXPECT_EQ(bare->ChildNodes("e")->NamespaceURI(), "urn:z");
  EXPECT_EQ(bare->ChildCount(), 1);
}

// A child's prefix settles its namespace only while the child does not
// rebind it; a registered class binds only children in the parent's
// namespace; names that begin alike or differ only after a prefix are told
// apart.
class Bound : public xml::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  using TXMLNode::ChildText;
  using TXMLNode::ChildValue;
  using TXMLNode::SetChildText;

 protected:
  std::span<const xml::ChildRegistration> Registrations() const override {
    static const xml::ChildRegistration kRegs[] = {{"e", &xml::MakeNode<Bound>}};
    return kRegs;
  }
};

TEST(XmlNode, ChildMatchFollowsPrefixRebindingAndNamespaceChanges) {
  auto doc = xml::LoadXMLDocument(
      "<p:r xmlns:p=\"urn:a\" xmlns:q=\"urn:a\"><p:ee n=\"longer\"/><p:e xmlns:p=\"urn:b\" n=\"rebound\"/>"
      "<q:e n=\"other prefix\"/><p:e n=\"own\"/></p:r>");
  Bound root(doc->DocumentElement()->Ref());
  // The rebound p:e lies in urn:b; q:e is in urn:a under another prefix.
  IXMLNode first = root.ChildNodes("e");
  EXPECT_EQ(first->AttributeText("n"), "other prefix");
  EXPECT_NE(std::dynamic_pointer_cast<Bound>(first), nullptr);
  EXPECT_EQ(root.FindChild("p:e")->AttributeText("n"), "rebound");  // qualified: by name alone
  EXPECT_EQ(std::dynamic_pointer_cast<Bound>(root.FindChild("p:e")), nullptr);
  // Rebinding q away leaves the last p:e; binding the rebound one back to
  // urn:a makes it the first again.
  doc->DocumentElement()->SetAttribute("xmlns:q", "urn:c");
  EXPECT_EQ(root.ChildNodes("e")->AttributeText("n"), "own");
  root.ChildAt(1)->SetAttribute("xmlns:p", "urn:a");
  EXPECT_EQ(root.ChildNodes("e")->AttributeText("n"), "rebound");
  EXPECT_EQ(root.ChildCount(), 4);

  // Text children read and written without a node object, created when
  // absent; a text holding a NUL is refused, as every stored text.
  EXPECT_EQ(root.ChildText("t"), "");
  EXPECT_EQ(root.ChildValue("t"), std::nullopt);
  EXPECT_THROW(root.SetChildText("t", std::string_view("a&b\0hidden", 10)), xml::ENulCharacterError);
  EXPECT_EQ(root.ChildText("t"), "");
  root.SetChildText("t", "a&b");
  root.SetChildText("ee", "replaced");
  EXPECT_EQ(root.ChildText("t"), "a&b");
  EXPECT_EQ(root.ChildValue("ee"), "replaced");
  EXPECT_EQ(root.XML(),
            "<p:r xmlns:p=\"urn:a\" xmlns:q=\"urn:c\"><p:ee n=\"longer\">replaced</p:ee>"
            "<p:e xmlns:p=\"urn:a\" n=\"rebound\"/><q:e n=\"other prefix\"/><p:e n=\"own\"/>"
            "<p:t>a&amp;b</p:t></p:r>");
}

// Views read the tree as it stands, whether parsed or built and changed
// through the DOM afterwards.
TEST(XmlElementView, ReadsParsedAndChangedTrees) {
  auto root = xml::LoadXMLDocument(
                  "<p:r xmlns:p=\"urn:a\" x=\"1\" y=\"a &amp; b\">text<p:c/><!-- note --><p:d k=\"\"/>"
                  "<![CDATA[z]]></p:r>")
                  ->DocumentElement();
  root->SetAttribute("z", "3");
  root->RemoveAttribute("x");
  auto e = root->AddChild("e");
  e->SetAttribute("v", "new");
  root->RemoveChild(root->ChildNodes("c"));

  const xml::TXMLElementView view = root->View();
  EXPECT_STREQ(view.NameZ(), "p:r");
  EXPECT_EQ(view.Name(), "p:r");
  xml::TXMLElementView::Attr attrs[2];
  ASSERT_EQ(view.Attributes(attrs), 3u);  // counted beyond the room given
  EXPECT_STREQ(attrs[0].name, "xmlns:p");
  EXPECT_STREQ(attrs[1].name, "y");
  EXPECT_STREQ(attrs[1].value, "a & b");
  std::string_view value;
  EXPECT_TRUE(view.Attribute("z", value));
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(view.Attribute("x", value));

  std::vector<std::string> children;  // elements only, the removed one gone
  for (auto c = view.FirstChildElement(); c; c = c.NextSiblingElement()) {
    xml::TXMLElementView::Attr a[4];
    const size_t n = c.Attributes(a);
    std::string line = c.NameZ();
    for (size_t i = 0; i < n; ++i) line += std::string(" ") + a[i].name + "=" + a[i].value;
    children.push_back(line);
  }
  EXPECT_EQ(children, (std::vector<std::string>{"p:d k=", "p:e v=new"}));
  EXPECT_FALSE(xml::TXMLElementView().FirstChildElement());
  EXPECT_STREQ(xml::TXMLElementView().NameZ(), "");
}

TEST(XmlNode, AddChildPlaceholderAtIndexAndDeepCopy) {
  auto root = xml::LoadXMLDocument("<cfdi:C xmlns:cfdi=\"urn:c\"><cfdi:Addenda><x:old xmlns:x=\"urn:x\"/></cfdi:Addenda></cfdi:C>")
                  ->DocumentElement();
  auto addenda = root->ChildNodes("Addenda");
  addenda->AddChild("*addenda*", 0);
  std::string text = root->XML();
  EXPECT_NE(text.find("<cfdi:Addenda><cfdi:*addenda*/><x:old"), std::string::npos) << text;

  auto other = xml::LoadXMLDocument("<s a=\"1\"><t>v</t></s>")->DocumentElement();
  auto copy = addenda->AppendCopy(other);
  other->SetAttribute("a", "2");  // the copy is independent
  EXPECT_EQ(copy->XML(), "<s a=\"1\"><t>v</t></s>");
  EXPECT_EQ(addenda->ChildCount(), 3);

  EXPECT_EQ(addenda->RemoveChild(copy), 2);
  EXPECT_EQ(copy->XML(), "<s a=\"1\"><t>v</t></s>");  // detached but valid
  EXPECT_EQ(addenda->ChildCount(), 2);
  EXPECT_EQ(addenda->RemoveChild(copy), -1);
}

TEST(XmlNode, DeepNestingIsWrittenWithoutRecursion) {
  std::string text;
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  auto doc = xml::LoadXMLDocument(text);
  std::string out = doc->DocumentElement()->XML();
  EXPECT_EQ(out.size(), text.size() - 3);  // the innermost "<a></a>" becomes "<a/>"
}

// A collection over the document element, as bindings make them.
class Items : public xml::TXMLNodeCollection {
 public:
  explicit Items(const xml::NodeRef& ref, std::string_view tag = "i") : TXMLNodeCollection(ref, tag) {}
  IXMLNode AddAt(int index) { return AddItem(index); }
};

TEST(XmlCollection, AddInsertDeleteAndItemNamespace) {
  auto doc = xml::LoadXMLDocument("<p:l xmlns:p=\"urn:l\"><p:i n=\"1\"/><p:other/><p:i n=\"2\"/></p:l>");
  Items items(doc->DocumentElement()->Ref());
  EXPECT_EQ(items.Count(), 2);
  items.AddAt(0)->SetAttribute("n", "0");
  items.AddAt(-1)->SetAttribute("n", "3");
  items.AddAt(1)->SetAttribute("n", "0.5");
  EXPECT_EQ(doc->DocumentElement()->XML(),
            "<p:l xmlns:p=\"urn:l\"><p:i n=\"0\"/><p:i n=\"0.5\"/><p:i n=\"1\"/><p:other/><p:i n=\"2\"/><p:i n=\"3\"/></p:l>");
  EXPECT_EQ(items.Count(), 5);
  EXPECT_EQ(items.Nodes(4)->AttributeText("n"), "3");
  items.Delete(0);
  EXPECT_EQ(items.Remove(items.Nodes(0)), 0);
  EXPECT_EQ(items.Count(), 3);
  EXPECT_THROW(items.Nodes(3), xml::EXMLDocError);
  EXPECT_THROW(items.AddAt(7), xml::EXMLDocError);
  items.Clear();
  EXPECT_EQ(doc->DocumentElement()->XML(), "<p:l xmlns:p=\"urn:l\"><p:other/></p:l>");

  // Default namespace: items unprefixed; empty namespace under a prefixed
  // root: items unprefixed too.
  auto dflt = xml::LoadXMLDocument("<l xmlns=\"urn:l\"/>");
  Items(dflt->DocumentElement()->Ref()).AddAt(-1);
  EXPECT_EQ(dflt->DocumentElement()->XML(), "<l xmlns=\"urn:l\"><i/></l>");
  auto unbound = xml::NewXMLDocument();
  auto root = unbound->GetDocBinding("if:Addenda", &xml::MakeNode<xml::TXMLNode>, "");
  Items(root->Ref()).AddAt(-1);
  root->ChildNodes("Child");
  EXPECT_EQ(root->XML(), "<if:Addenda><i/><if:Child/></if:Addenda>");
}

// The item list is kept between calls: every other way of changing the
// element's children or the namespaces in scope shows in the next read.
TEST(XmlCollection, KeptItemListFollowsEveryChange) {
  auto doc = xml::LoadXMLDocument("<p:l xmlns:p=\"urn:l\"><p:i n=\"1\"/><p:i n=\"2\"/></p:l>");
  IXMLNode root = doc->DocumentElement();
  auto items = std::make_unique<Items>(root->Ref());
  auto names = [&] {
    std::string out;
    Items fresh(root->Ref());  // a second object over the same element shares the list
    EXPECT_EQ(fresh.Count(), items->Count());
    for (int i = 0; i < items->Count(); ++i) out += items->Nodes(i)->AttributeText("n") + ",";
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;
  } const steps[] = {
      {"read", [] {}, "1,2,"},
      {"AddChild", [&] { root->AddChild("i", 0)->SetAttribute("n", "0"); }, "0,1,2,"},
      {"RemoveChild", [&] { root->RemoveChild(root->ChildAt(1)); }, "0,2,"},
      {"AppendCopy", [&] { root->AppendCopy(root->ChildAt(0)); }, "0,2,0,"},
      {"AddItem then attributes", [&] { items->AddAt(1)->SetAttribute("n", "x"); }, "0,x,2,0,"},
      {"rebinding the prefix", [&] { root->ChildAt(0)->DeclareNamespace("p", "urn:other"); }, "x,2,0,"},
      {"SetText", [&] { root->ChildAt(1)->SetText("t"); }, "x,2,0,"},
      {"SetText on the element", [&] { root->SetText(""); }, ""},
      {"a new text", [&] {
         doc->LoadFromXML("<p:l xmlns:p=\"urn:l\"><p:i n=\"9\"/></p:l>");
         root = doc->DocumentElement();
         items = std::make_unique<Items>(root->Ref());
       }, "9,"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(names(), step.expected);
  }
}

// A declaration keeps the item lists it cannot change: each list read
// before and after declaring, rebinding or removing a prefix (of its items,
// of other children, or of none of them) is the list of the tree as it
// then stands, items added to a kept list included.
TEST(XmlCollection, ItemListAcrossNamespaceDeclarations) {
  struct Step {
    std::function<void(IXMLNode root, Items& items)> change;
    const char* expected;
  };
  auto declare = [](std::string prefix, std::string uri, int child = -1) {
    return [=](IXMLNode root, Items&) { (child < 0 ? root : root->ChildAt(child))->DeclareNamespace(prefix, uri); };
  };
  struct Case {
    const char* xml;
    std::vector<Step> steps;
  } const cases[] = {
      {"<p:l xmlns:p=\"urn:l\"><q:i n=\"1\"/><q:i n=\"2\"/><z:j/></p:l>",
       {{declare("z", "urn:l"), ""}, {declare("q", "urn:l"), "1,2,"}, {declare("q", "urn:x"), ""}}},
      {"<p:l xmlns:p=\"urn:l\" xmlns:q=\"urn:l\"><q:i n=\"1\"/><p:i n=\"2\"/></p:l>",
       {{declare("r", "urn:l"), "1,2,"},
        {[](IXMLNode root, Items&) { root->RemoveAttribute("xmlns:q"); }, "2,"},
        {[](IXMLNode root, Items&) { root->SetAttribute("xmlns:q", "urn:l"); }, "1,2,"}}},
      {"<p:l xmlns:p=\"urn:l\"><i n=\"1\"/><p:i n=\"2\"/></p:l>",
       {{declare("", "urn:l"), "1,2,"}, {declare("", "urn:x", 0), "2,"}}},
      {"<p:l xmlns:p=\"urn:l\"><p:i n=\"1\"/><q:i xmlns:q=\"urn:l\" n=\"2\"/></p:l>",
       {{declare("q", "urn:x", 1), "1,"}, {declare("q", "urn:x"), "1,"}, {declare("q", "urn:l", 1), "1,2,"}}},
      {"<p:l xmlns:p=\"urn:l\"><q:i n=\"1\"/><p:i n=\"2\"/></p:l>",
       {{declare("z", "urn:z"), "2,"},
        {[](IXMLNode, Items& items) { items.AddAt(-1)->SetAttribute("n", "3"); }, "2,3,"},
        {declare("q", "urn:l"), "1,2,3,"}}},
      {"<p:l xmlns:p=\"urn:l\"/>",
       {{[](IXMLNode, Items& items) { items.AddAt(-1)->SetAttribute("n", "1"); }, "1,"},
        {declare("p", "urn:x", 0), ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto doc = xml::LoadXMLDocument(c.xml);
    IXMLNode root = doc->DocumentElement();
    Items items(root->Ref());
    auto names = [&] {
      std::string out;
      for (int i = 0; i < items.Count(); ++i) out += items.Nodes(i)->AttributeText("n") + ",";
      return out;
    };
    names();
    for (const Step& step : c.steps) {
      step.change(root, items);
      EXPECT_EQ(names(), step.expected) << doc->XML();
    }
  }
}

// Two collections over one element take turns: each add keeps the list of
// its own items right whatever the other did in between.
TEST(XmlCollection, CollectionsOverOneElementTakeTurns) {
  auto doc = xml::LoadXMLDocument("<l><i n=\"1\"/><j n=\"a\"/></l>");
  Items is(doc->DocumentElement()->Ref(), "i");
  Items js(doc->DocumentElement()->Ref(), "j");
  is.AddAt(0)->SetAttribute("n", "0");
  js.AddAt(-1)->SetAttribute("n", "b");
  is.AddAt(-1)->SetAttribute("n", "2");
  js.AddAt(0)->SetAttribute("n", "0a");
  is.AddAt(1)->SetAttribute("n", "0.5");
  EXPECT_EQ(doc->DocumentElement()->XML(),
            "<l><i n=\"0\"/><i n=\"0.5\"/><i n=\"1\"/><j n=\"0a\"/><j n=\"a\"/><j n=\"b\"/><i n=\"2\"/></l>");
  std::string seen;
  for (int k = 0; k < is.Count(); ++k) seen += is.Nodes(k)->AttributeText("n") + ",";
  for (int k = 0; k < js.Count(); ++k) seen += js.Nodes(k)->AttributeText("n") + ",";
  EXPECT_EQ(seen, "0,0.5,1,2,0a,a,b,");
}

TEST(XmlCollection, AddWithoutItemTagFails) {
  auto doc = xml::LoadXMLDocument("<l/>");
  Items items(doc->DocumentElement()->Ref(), "");
  try {
    items.AddAt(-1);
    FAIL();
  } catch (const xml::EXMLDocError& e) {
    EXPECT_STREQ(e.what(), "ItemTag property is not initialized");
  }
}

TEST(XmlValues, TypedConversions) {
  EXPECT_EQ(xml::ToInt32(std::string("-42")), -42);
  EXPECT_EQ(xml::ToInt64(std::string("+9000000000")), 9000000000);
  EXPECT_EQ(xml::ToUInt8(std::string("257")), 1);  // the low bits
  EXPECT_TRUE(xml::ToBoolean(std::string("TRUE")));
  EXPECT_FALSE(xml::ToBoolean(std::string("0")));
  EXPECT_EQ(xml::ToCurrency(std::string("12.5")), kvx::Currency::FromRaw(125000));
  for (auto bad : {std::optional<std::string>(), std::optional<std::string>("1.5"),
                   std::optional<std::string>("x"), std::optional<std::string>("99999999999")}) {
    EXPECT_THROW(xml::ToInt32(bad), xml::EConvertError);
  }
  EXPECT_THROW(xml::ToCurrency(std::nullopt), xml::EConvertError);
  EXPECT_THROW(xml::ToCurrency(std::string("1,5")), xml::EConvertError);
  EXPECT_THROW(xml::ToBoolean(std::string("yes")), xml::EConvertError);

  struct Case {
    int64_t raw;
    const char* text;
  } static const kAmounts[] = {
      {0, "0"}, {125000, "12.5"}, {-1, "-0.0001"}, {10000, "1"}, {1234567890123456789, "123456789012346"},
      {12345678901234, "1234567890.1234"}, {999999999999999, "99999999999.9999"},
      {-999999999999999, "-99999999999.9999"}, {1000000000000000, "100000000000"},
      {1234567890123451, "123456789012.345"}, {-1234567890123456, "-123456789012.346"}, {-50, "-0.005"},
      // The type's ends: rounded to 15 digits they pass its range, and are
      // written so, never wrapped around.
      {INT64_MAX, "922337203685478"}, {INT64_MIN, "-922337203685478"},
      {9223372036854774999, "922337203685477"}, {9223372036854775000, "922337203685478"},
  };
  for (const Case& c : kAmounts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xml::FromCurrency(kvx::Currency::FromRaw(c.raw)), c.text);
    std::string appended = "x=";
    xml::AppendCurrency(appended, kvx::Currency::FromRaw(c.raw));
    EXPECT_EQ(appended, std::string("x=") + c.text);
  }
  EXPECT_EQ(xml::FromBoolean(true), "true");
}

}  // namespace
