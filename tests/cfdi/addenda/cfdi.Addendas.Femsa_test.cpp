// The Femsa addenda on every type of document: claseDoc only for an invoice
// ("1") or a credit note ("9"), the other children the same; the case
// folders (cases/Femsa/) hold the stamped documents.
#include "cfdi/addenda/cfdi.Addendas.Femsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundCfdi33.h"

namespace {

using zzz::test::BuildOn;
using zzz::test::Cfdi33;

TEST(AddendaFemsaFromIni, ClaseDocOnlyForInvoicesAndCreditNotes) {
  struct Case {
    std::string tipo, clase;
  };
  const std::vector<Case> cases = {{"I", "<claseDoc>1</claseDoc>"}, {"E", "<claseDoc>9</claseDoc>"},
                                   {"P", ""}, {"T", ""}, {"N", ""}, {"i", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.tipo + "'");
    const std::string xml = Cfdi33(c.tipo.empty() ? "" : "TipoDeComprobante=\"" + c.tipo + "\"", "");
    EXPECT_EQ(BuildOn(&cfdi::addenda::AddendaFemsaFromIni, xml, "[Addenda_Femsa]\nNoSociedad=2310\n"),
              "<Addenda xmlns=\"http://www.sat.gob.mx/cfd/2\"><Documento><FacturaFemsa><noVersAdd>1</noVersAdd>" +
                  c.clase +
                  "<noSociedad>2310</noSociedad><noProveedor></noProveedor><noPedido></noPedido><moneda></moneda>"
                  "<noEntrada></noEntrada><noRemision></noRemision><noSocio></noSocio><centro></centro>"
                  "<iniPerLiq></iniPerLiq><finPerLiq></finPerLiq><retencion1></retencion1><retencion2></retencion2>"
                  "<email></email></FacturaFemsa></Documento></Addenda>");
  }
}

}  // namespace
