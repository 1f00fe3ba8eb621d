// The binding generator's output for a unit that uses every construct of the
// description language (tests/cfdi/bindings/zzz.Sample_DataBinding.xbind).
#include <gtest/gtest.h>

#include "bindings/zzz.Sample_DataBinding.cpp"  // generated; compiled with this test

namespace zzz::Sample_DataBinding {
// The hand-written member the description declares with "+".
std::string TXMLPedido::FolioConSerie() { return "A-" + Folio(); }
}  // namespace zzz::Sample_DataBinding

namespace {

namespace s = zzz::Sample_DataBinding;

TEST(GeneratedBinding, TypedAttributesTextChildrenAndDefaults) {
  auto p = s::NewPedido();
  p->SetFolio("7");
  p->SetTotal(kvx::Currency::FromRaw(1234500));
  p->SetLineas(static_cast<uint8_t>(258));  // the low bits of a wider value
  p->SetUrgente(true);
  p->SetNota("");  // "?": an empty text is not written
  p->SetCount_("c");
  p->SetComentario("");  // a text child set to "" is written with both tags
  p->SetPrioridad(-3);
  EXPECT_EQ(p->XML(),
            "<Pedido xmlns=\"urn:zzz:sample\" Folio=\"7\" Total=\"123.45\" Lineas=\"2\" Urgente=\"true\" "
            "Count=\"c\"><Comentario></Comentario><Prioridad>-3</Prioridad></Pedido>");
  EXPECT_EQ(p->Total(), kvx::Currency::FromRaw(1234500));
  EXPECT_EQ(p->Lineas(), 2);
  EXPECT_TRUE(p->Urgente());
  EXPECT_EQ(p->Prioridad(), -3);
  EXPECT_EQ(p->Piezas(), 0);  // "=0": absent reads as 0 ...
  EXPECT_EQ(p->Comentario(), "");
  EXPECT_EQ(p->FolioConSerie(), "A-7");
  // ... while a plain typed reader of an empty value fails.
  p->SetAttribute("Lineas", "");
  EXPECT_THROW(p->Lineas(), xml::EConvertError);
  p->SetAttribute("Total", "1,5");
  EXPECT_THROW(p->Total(), xml::EConvertError);
}

TEST(GeneratedBinding, NamedTypesCollectionsListsAndOpenContent) {
  auto doc = xml::LoadXMLDocument("<z:Pedido xmlns:z=\"urn:zzz:sample\"><z:Origen Calle=\"Sur\"/></z:Pedido>");
  auto p = s::GetPedido(doc);
  EXPECT_EQ(p->Origen()->Calle(), "Sur");
  p->Entrega()->SetCP("45079");  // created last, prefixed
  auto r = p->Renglones()->Add();
  r->SetNumero(1);
  r->Serie()->Add()->SetValor("S1");
  r->Serie()->Insert(0)->SetValor("S0");
  p->Renglones()->Insert(0)->SetImporte(kvx::Currency::FromInt(5));
  p->Extra()->AddChild("*extra*");
  EXPECT_EQ(p->XML(),
            "<z:Pedido xmlns:z=\"urn:zzz:sample\"><z:Origen Calle=\"Sur\"/><z:Entrega CP=\"45079\"/>"
            "<z:Renglones><z:Renglon Importe=\"5\"/><z:Renglon Numero=\"1\"><z:Serie Valor=\"S0\"/>"
            "<z:Serie Valor=\"S1\"/></z:Renglon></z:Renglones><z:Extra><z:*extra*/></z:Extra></z:Pedido>");
  EXPECT_EQ(p->Renglones()->Count(), 2);
  EXPECT_EQ(p->Renglones()->Renglon(1)->Serie()->Serie(1)->Valor(), "S1");
  EXPECT_EQ(p->Renglones()->Renglon(1)->Numero(), 1u);
  // Both elements of the named type are the same class; another doc's root fails.
  static_assert(std::is_same_v<decltype(p->Entrega()), decltype(p->Origen())>);
  EXPECT_THROW(s::GetPedido(xml::LoadXMLDocument("<Pedido xmlns=\"urn:other\"/>")), xml::EIntfCastError);
}

TEST(GeneratedBinding, RepeatedTextChildrenAreAddedWithTheirValueAndReadAsText) {
  auto p = s::NewPedido();
  p->SetComentario("c");
  p->Etiqueta()->Add("segunda");
  p->Etiqueta()->Insert(0, "primera & única");
  p->Notas()->Add("n1");
  p->Notas()->Insert(0, "");  // an empty item keeps both tags
  p->SetFolio("1");
  EXPECT_EQ(p->XML(),
            "<Pedido xmlns=\"urn:zzz:sample\" Folio=\"1\"><Comentario>c</Comentario><Etiqueta>primera &amp; única"
            "</Etiqueta><Etiqueta>segunda</Etiqueta><Notas><Nota></Nota><Nota>n1</Nota></Notas></Pedido>");
  EXPECT_EQ(p->Etiqueta()->Count(), 2);
  EXPECT_EQ(p->Etiqueta()->Etiqueta(0), "primera & única");
  EXPECT_EQ(p->Notas()->Nota(1), "n1");
  EXPECT_THROW(p->Notas()->Nota(2), xml::EXMLDocError);
}

}  // namespace

// "writer": the element and its subtree written straight as text, as the
// tree writes the same element built through the binding.
TEST(GeneratedBinding, TheTextWriterWritesWhatTheTreeWrites) {
  auto doc = xml::LoadXMLDocument("<z:Pedido xmlns:z=\"urn:zzz:sample\"/>");
  auto list = s::GetPedido(doc)->Renglones();
  auto full = list->Add();
  full->SetAttribute("Numero", "1");
  full->SetAttribute("Importe", "<5 & 6>");
  full->Serie()->Add()->SetValor("S\"0\"");
  full->Serie()->Add()->SetValor("S1");
  list->Add()->SetAttribute("Numero", "2");

  std::string out;
  s::TXMLRenglones_RenglonText r(out, "z");
  r.SetAttribute("Numero", "1");
  r.SetAttribute("Importe", "<5 & 6>");
  for (std::string_view valor : {"S\"0\"", "S1"}) {
    s::TXMLRenglones_Renglon_SerieText serie = r.Serie();
    serie.SetAttribute("Valor", valor);
    serie.Close();
  }
  r.Close();
  s::TXMLRenglones_RenglonText empty(out, "z");
  empty.SetAttribute("Numero", "2");
  empty.Close();
  EXPECT_EQ(out, list->Renglon(0)->XML() + list->Renglon(1)->XML());
  EXPECT_EQ(out,
            "<z:Renglon Numero=\"1\" Importe=\"&lt;5 &amp; 6&gt;\"><z:Serie Valor=\"S&quot;0&quot;\"/>"
            "<z:Serie Valor=\"S1\"/></z:Renglon><z:Renglon Numero=\"2\"/>");
}
