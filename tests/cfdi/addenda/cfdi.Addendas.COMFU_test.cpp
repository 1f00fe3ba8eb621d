// The COMFU fragment's last unwrap edit makes every empty element a body
// line: a document without concepts cannot be written and is the addenda
// error, never an ill-formed fragment.
#include <gtest/gtest.h>

#include <string>

#include "ConceptsCfdi.h"
#include "cfdi/addenda/cfdi.Addendas.COMFU.h"
#include "cfdi/addenda/cfdi.Addendas.Main.h"

namespace {

TEST(AddendaComfuFromIni, ACfdiWithoutConceptsIsTheAddendaError) {
  inifiles::TMemIniFile ini;
  ini.SetText("[Addenda_COMFU]\nFolioOrdenCompra=OC\n", inifiles::TRepeatedKey::FirstWins);
  try {
    cfdi::addenda::AddendaComfuFromIni(ini, nullptr, zzz::test::ConceptsCfdi({}), 46000);
    ADD_FAILURE() << "no error";
  } catch (const cfdi::addenda::EAddendaError& e) {
    EXPECT_STREQ(e.what(), "Addenda COMFU: el CFDI no tiene conceptos");
  }
  EXPECT_EQ(cfdi::addenda::AddendaComfuFromIni(ini, nullptr, zzz::test::ConceptsCfdi({{"1.000000", "5", "5"}}), 46000),
            "<if:FacturaInterfactura TipoDocumento=\"Factura\"><if:Encabezado Total=\"\" FolioOrdenCompra=\"OC\">"
            "<if:Cuerpo Cantidad=\"1.000000\" Concepto=\"Art 1\" CentrodeCostos =\"\" Renglon=\"1\"></if:Cuerpo>"
            "</if:Encabezado></if:FacturaInterfactura>");
}

}  // namespace
