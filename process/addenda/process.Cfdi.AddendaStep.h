// The addenda step of the emission: installs cfdi::addenda::AddendasFromIni
// (cfdi/addenda/cfdi.Addendas.Main.h) into the emission's step table, so a
// stamped CFDI 3.3 gets the receiving companies' addenda its INI text asks
// for in its XML_Addenda. The building day is the date of the worker's
// session clock in the CFDI's zone (CfdiNow).
//
// Thread safety: call once, before any entity worker runs (the program's
// entry does; a test does before it runs the emission).
#pragma once

namespace kvx::process::addenda {

void InstallCfdiAddendaStep();

}  // namespace kvx::process::addenda
