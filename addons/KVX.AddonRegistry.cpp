// The fixed order of the client add-ons. To add one that has landed, include
// its header and put its run function in its row. The ZRT row calls
// `Execute_Bulk` and then, when
// context.ProcessTimerElapsed("addon_zrt_processCFDIs_Generate_Invoice_Report", 7200)
// holds, `Generate_Invoice_Report` and `Generate_Invoice_Report_Same_Day`,
// all on one object.
#include "addons/KVX.AddonRegistry.h"

#include "addons/gasvel/addon_Gasvel_processUtilities.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "addons/yendrix/addon_Yendrix_processUtilities.h"
#include "addons/brisko/addon_brisko_processFiles.h"
#include "addons/feltrux/addon_feltrux_processFiles.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "addons/karrel/addon_karrel_processFiles.h"
#include "addons/ovst/addon_ovst_processUtilities.h"
#include "addons/quenlo/addon_quenlo_processFiles.h"
#include "addons/tarvesk/addon_tarvesk_processFiles.h"
#include "addons/zrt/addon_zrt_processCFDIs.h"
#include "addons/ekvo/addon_ekvo_processMain.h"
#include "process/KVX.ProcessContract.h"

namespace kvx::addons {

namespace {

// Parameter names and progress texts are fixed texts of the system.
constexpr TAddonTableRow kAddonTable[] = {
    {{"OVST", "ProcessFiles"}, "Taddon_ovst_processUtilities", "Taddon_ovst_processUtilities",
     process::RunQueue<Taddon_ovst_processUtilities, &Taddon_ovst_processUtilities::Execute_Bulk>},
    {{"QUENLO", "ProcessFiles"}, "Taddon_quenlo_processFiles", "Taddon_quenlo_processFiles",
     process::RunQueue<Taddon_quenlo_processFiles, &Taddon_quenlo_processFiles::Execute_Bulk>},
    {{"BRISKO", "ProcessFiles"}, "Taddon_brisko_processFiles", "Taddon_brisko_processFiles",
     process::RunQueue<Taddon_brisko_processFiles, &Taddon_brisko_processFiles::Execute_Bulk>},
    {{"HALVORIN", "ExecuteProcessAddon"}, "Taddon_halvorin_processFiles", "Taddon_halvorin_processFiles",
     process::RunQueue<Taddon_halvorin_processFiles, &Taddon_halvorin_processFiles::Execute_Bulk>},
    {{"EKVO", "processMain"}, "Taddon_ekvo_processMain", "Taddon_ekvo_processMain",
     process::RunQueue<ekvo::Taddon_ekvo_processMain, &ekvo::Taddon_ekvo_processMain::Execute_Bulk>},
    {{"ZRT", "processMain"}, "Taddon_zrt_processCFDIs", "Taddon_zrt_processCFDIs", RunZrtCycle},
    {{"INMOBILIARIA", "ProcessFiles"}, "Taddon_feltrux_processFiles", "Taddon_feltrux_processFiles",
     process::RunQueue<Taddon_feltrux_processFiles, &Taddon_feltrux_processFiles::Execute_Bulk>},
    {{"KARREL", "ProcessFiles"}, "Taddon_karrel_processFiles", "Taddon_karrel_processFiles",
     process::RunQueue<Taddon_karrel_processFiles, &Taddon_karrel_processFiles::Execute_Bulk>},
    {{"PEMBRIX", "ProcessFiles"}, "Taddon_Pembrix_processUtilities", "Taddon_Pembrix_processUtilities",
     process::RunQueue<Taddon_Pembrix_processUtilities, &Taddon_Pembrix_processUtilities::Execute_Bulk>},
    {{"TARVESK", "ProcessFiles"}, "Taddon_tarvesk_processFiles", "Taddon_tarvesk_processFiles",
     &process::RunQueue<Taddon_tarvesk_processFiles, &Taddon_tarvesk_processFiles::Execute_Bulk>},
    {{"YENDRIX", "ProcessFiles"}, "Taddon_Yendrix_ProcessUtilities", "Taddon_Yendrix_processUtilities",
     process::RunQueue<Taddon_Yendrix_processUtilities, &Taddon_Yendrix_processUtilities::Execute_Bulk>},
    {{"GASVEL", "ProcessFiles"}, "Taddon_Gasvel_processUtilities", "Taddon_Gasvel_processUtilities",
     process::RunQueue<Taddon_Gasvel_processUtilities, &Taddon_Gasvel_processUtilities::Execute_Bulk>},
};

// The compiler checks only this count, so adding or dropping a row breaks the build here until the
// number is changed too; the count in the header comment has to be changed by hand. The switch
// names follow no single rule: the feltrux row is switched by section INMOBILIARIA, HALVORIN has
// the key ExecuteProcessAddon, EKVO and ZRT have processMain, and the other rows have
// ProcessFiles. Renaming one cuts its add-on off from the setting stored under the old name, and
// the default "off" then applies.
static_assert(std::size(kAddonTable) == 12);

}  // namespace

// The span points at a constexpr array with static storage whose texts are string literals, so a
// caller may keep the span, or a string_view taken from it, for the life of the program. Index
// order is run order, from OVST to GASVEL, so moving a row changes when its add-on runs. In each
// row the progress text comes before the class name; the two differ in the YENDRIX row by the case
// of one letter, so neither can stand in for the other.
std::span<const TAddonTableRow> AddonTable() { return kAddonTable; }

}  // namespace kvx::addons
