// The Ekvo add-on's data model as its statements name it: the tables, the
// columns of the daily-operation rows and of the branches, the columns of
// the client's operation workbooks, and the five pawn lines.
//
// A daily-operation row (`xx_operacion_diaria`) is one company, branch
// (`business_units.Id`), day and pawn line; its amount columns are
// four-decimal money. Column names are matched without regard to letter
// case by the database.
//
// Thread safety: constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvx::addons::ekvo {

namespace table {
inline constexpr std::string_view kDailyOperations = "xx_operacion_diaria";
inline constexpr std::string_view kDailyMaster = "xx_operacion_diaria_master";
inline constexpr std::string_view kCashClosing = "xx_ekvo_cierre_caja";
inline constexpr std::string_view kCashClosingOrigin = "xx_ekvo_cierre_caja_origen";
inline constexpr std::string_view kBranches = "business_units";
inline constexpr std::string_view kBankTransactions = "bank_transaction_master";
inline constexpr std::string_view kBankTransactionLines = "bank_transaction_detail";
}  // namespace table

// Columns of `xx_operacion_diaria` besides its amounts (TDayAmount below).
namespace day {
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kCompany = "Company";
inline constexpr std::string_view kBranch = "Unidad_negocio";
inline constexpr std::string_view kDay = "Fecha";
inline constexpr std::string_view kLine = "Ramo_prendario";
inline constexpr std::string_view kProcessId = "Process_Id";
inline constexpr std::string_view kStatus = "Status";
inline constexpr std::string_view kLastStatus = "Last_Status";
inline constexpr std::string_view kNotes = "Notas";
inline constexpr std::string_view kVartelType = "TIPO_VARTEL";
}  // namespace day

// The client's columns of `business_units`.
namespace branch {
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kCompany = "Company";
inline constexpr std::string_view kActive = "xx_activo";
inline constexpr std::string_view kVartelNumber = "xx_webservice_bu";
}  // namespace branch

// Columns of the client's operation workbooks (row 1 of the first sheet).
namespace sheet {
inline constexpr std::string_view kBranchNumber = "NUM_SUC_ORIGINAL";
inline constexpr std::string_view kDay = "FECHA_OPERACION";
inline constexpr std::string_view kLineNumber = "ID_RAMO";
inline constexpr std::string_view kOperation = "ID_OPERACION_INTERFAZ";
// The amount columns DATO_2 to DATO_11 and DATO_15, by number.
inline constexpr int kFirstDato = 2;
inline constexpr int kLastDato = 15;
inline constexpr std::array<std::string_view, kLastDato + 1> kDato = {
    "",       "",       "DATO_2", "DATO_3",  "DATO_4",  "DATO_5",  "DATO_6",  "DATO_7",
    "DATO_8", "DATO_9", "DATO_10", "DATO_11", "DATO_12", "DATO_13", "DATO_14", "DATO_15"};
}  // namespace sheet

// The five pawn lines, in the order the add-on walks them.
enum class TPawnLine : uint8_t { Alhajas, Plata, Varios, Relojes, Autos };

struct TPawnLineInfo {
  TPawnLine line;
  std::string_view name;         // as written in Ramo_prendario (a fixed text)
  std::string_view branch_flag;  // the business_units column, 1 when the branch works it
  int file_number;               // ID_RAMO in the client's workbooks
};

inline constexpr std::array<TPawnLineInfo, 5> kPawnLines = {{
    {TPawnLine::Alhajas, "Alhajas", "xx_ramo_alhajas", 1},
    {TPawnLine::Plata, "Plata", "xx_ramo_plata", 5},
    {TPawnLine::Varios, "Varios", "xx_ramo_varios", 4},
    {TPawnLine::Relojes, "Relojes", "xx_ramo_relojes", 2},
    {TPawnLine::Autos, "Autos", "xx_ramo_autos", 3},
}};

inline constexpr const TPawnLineInfo& PawnLine(TPawnLine line) { return kPawnLines[static_cast<size_t>(line)]; }

// The line an ID_RAMO names; nullopt for any other number.
inline constexpr std::optional<TPawnLine> PawnLineOfFileNumber(int64_t number) {
  for (const TPawnLineInfo& l : kPawnLines)
    if (l.file_number == number) return l.line;
  return std::nullopt;
}

// The amount columns of `xx_operacion_diaria` that the file load writes or
// reads back (the others are filled and read by other steps).
enum class TDayAmount : uint8_t {
  LIQ_NOR_CAPITAL, LIQ_NOR_RENDIMIENTO, LIQ_NOR_INTERES_A_FAVOR, LIQ_NOR_DESCUENTO, LIQ_NOR_DESCUENTO_FIDELIDAD,
  LIQ_NOR_IVA, LIQ_NOR_PAGOS_A_CUENTA,
  LIQ_EXT_CAPITAL, LIQ_EXT_RENDIMIENTO, LIQ_EXT_INTERES_A_FAVOR, LIQ_EXT_DESCUENTO, LIQ_EXT_DESCUENTO_FIDELIDAD,
  LIQ_EXT_CARGO_EXT, LIQ_EXT_IVA, LIQ_EXT_PAGOS_A_CUENTA,
  REF_NOR_CAPITAL, REF_NOR_RENDIMIENTO, REF_NOR_INTERES_A_FAVOR, REF_NOR_DESCUENTO, REF_NOR_DESCUENTO_FIDELIDAD,
  REF_NOR_IVA, REF_NOR_PAGOS_A_CUENTA, REF_NOR_IMPORTE_DEV,
  REF_EXT_CAPITAL, REF_EXT_RENDIMIENTO, REF_EXT_INTERES_A_FAVOR, REF_EXT_DESCUENTO, REF_EXT_DESCUENTO_FIDELIDAD,
  REF_EXT_CARGO_EXT, REF_EXT_IVA, REF_EXT_PAGOS_A_CUENTA, REF_EXT_IMPORTE_DEV,
  REF_AUT_CAPITAL, REF_AUT_RENDIMIENTO, REF_AUT_INTERES_A_FAVOR, REF_AUT_DESCUENTO, REF_AUT_IVA,
  REF_AUT_PAGOS_A_CUENTA, REF_AUT_IMPORTE_DEV,
  ABONOS_IMPORTE,
  APARTADOS_IMPORTE, APARTADOS_NUEVOS, APARTADOS_P_CTA, APARTADOS_LIQUIDACION_WEB, APARTADOS_LIQUIDACION,
  APARTADOS_DEVOLUCION,
  VENTAS_CAPITAL_NORMAL, VENTAS_COMISION_NORMAL, VENTAS_INTERES_NORMAL, VENTAS_REMANENTE_NORMAL, VENTAS_IVA_NORMAL,
  VENTAS_CAPITAL_APARTADO, VENTAS_COMISION_APARTADO, VENTAS_INTERES_APARTADO, VENTAS_REMANENTE_APARTADO,
  VENTAS_IVA_APARTADO,
  VENTAS_CAPITAL_FUNDICION, VENTAS_COMISION_FUNDICION, VENTAS_INTERES_FUNDICION, VENTAS_REMANENTE_FUNDICION,
  VENTAS_IVA_FUNDICION,
  VENTAS_CAPITAL_INTERNET, VENTAS_COMISION_INTERNET, VENTAS_INTERES_INTERNET, VENTAS_REMANENTE_INTERNET,
  VENTAS_IVA_INTERNET,
  VENTAS_CAPITAL_FUNDICION_UN_DIA, VENTAS_COMISION_FUNDICION_UN_DIA, VENTAS_INTERES_FUNDICION_UN_DIA,
  VENTAS_REMANENTE_FUNDICION_UN_DIA, VENTAS_IVA_FUNDICION_UN_DIA,
  VENTAS_CAPITAL, VENTAS_COMISION, VENTAS_INTERES, VENTAS_REMANENTE, VENTAS_IVA,
  VENTAS_CAPITAL_UN_DIA, VENTAS_COMISION_UN_DIA, VENTAS_INTERES_UN_DIA, VENTAS_REMANENTE_UN_DIA, VENTAS_IVA_UN_DIA,
  VENTAS_OTROS, VENTA_LABORATORIO, VENTA_LABORATORIO_CAPITAL,
  REP_CONTRATO_MONTO, REP_CONTRATO_IVA,
  EGRESOS_EMPENO, EGRESOS_EMPENO_UN_DIA, EGRESOS_PAGO_REMANENTE, EGRESOS_DEVOLUCIONES,
  CARTERA_BOVEDA, CARTERA_VENCIDOS, CARTERA_VENCIDOS_EN_VENTA,
  COLOCACION_TOTAL,
  Count_
};

inline constexpr size_t kDayAmountCount = static_cast<size_t>(TDayAmount::Count_);

// Each TDayAmount's column name, in the enum's order.
inline constexpr std::array<std::string_view, kDayAmountCount> kDayAmountColumns = {
    "LIQ_NOR_CAPITAL", "LIQ_NOR_RENDIMIENTO", "LIQ_NOR_INTERES_A_FAVOR", "LIQ_NOR_DESCUENTO",
    "LIQ_NOR_DESCUENTO_FIDELIDAD", "LIQ_NOR_IVA", "LIQ_NOR_PAGOS_A_CUENTA",
    "LIQ_EXT_CAPITAL", "LIQ_EXT_RENDIMIENTO", "LIQ_EXT_INTERES_A_FAVOR", "LIQ_EXT_DESCUENTO",
    "LIQ_EXT_DESCUENTO_FIDELIDAD", "LIQ_EXT_CARGO_EXT", "LIQ_EXT_IVA", "LIQ_EXT_PAGOS_A_CUENTA",
    "REF_NOR_CAPITAL", "REF_NOR_RENDIMIENTO", "REF_NOR_INTERES_A_FAVOR", "REF_NOR_DESCUENTO",
    "REF_NOR_DESCUENTO_FIDELIDAD", "REF_NOR_IVA", "REF_NOR_PAGOS_A_CUENTA", "REF_NOR_IMPORTE_DEV",
    "REF_EXT_CAPITAL", "REF_EXT_RENDIMIENTO", "REF_EXT_INTERES_A_FAVOR", "REF_EXT_DESCUENTO",
    "REF_EXT_DESCUENTO_FIDELIDAD", "REF_EXT_CARGO_EXT", "REF_EXT_IVA", "REF_EXT_PAGOS_A_CUENTA",
    "REF_EXT_IMPORTE_DEV",
    "REF_AUT_CAPITAL", "REF_AUT_RENDIMIENTO", "REF_AUT_INTERES_A_FAVOR", "REF_AUT_DESCUENTO", "REF_AUT_IVA",
    "REF_AUT_PAGOS_A_CUENTA", "REF_AUT_IMPORTE_DEV",
    "ABONOS_IMPORTE",
    "APARTADOS_IMPORTE", "APARTADOS_NUEVOS", "APARTADOS_P_CTA", "APARTADOS_LIQUIDACION_WEB",
    "APARTADOS_LIQUIDACION", "APARTADOS_DEVOLUCION",
    "VENTAS_CAPITAL_NORMAL", "VENTAS_COMISION_NORMAL", "VENTAS_INTERES_NORMAL", "VENTAS_REMANENTE_NORMAL",
    "VENTAS_IVA_NORMAL",
    "VENTAS_CAPITAL_APARTADO", "VENTAS_COMISION_APARTADO", "VENTAS_INTERES_APARTADO", "VENTAS_REMANENTE_APARTADO",
    "VENTAS_IVA_APARTADO",
    "VENTAS_CAPITAL_FUNDICION", "VENTAS_COMISION_FUNDICION", "VENTAS_INTERES_FUNDICION",
    "VENTAS_REMANENTE_FUNDICION", "VENTAS_IVA_FUNDICION",
    "VENTAS_CAPITAL_INTERNET", "VENTAS_COMISION_INTERNET", "VENTAS_INTERES_INTERNET", "VENTAS_REMANENTE_INTERNET",
    "VENTAS_IVA_INTERNET",
    "VENTAS_CAPITAL_FUNDICION_UN_DIA", "VENTAS_COMISION_FUNDICION_UN_DIA", "VENTAS_INTERES_FUNDICION_UN_DIA",
    "VENTAS_REMANENTE_FUNDICION_UN_DIA", "VENTAS_IVA_FUNDICION_UN_DIA",
    "VENTAS_CAPITAL", "VENTAS_COMISION", "VENTAS_INTERES", "VENTAS_REMANENTE", "VENTAS_IVA",
    "VENTAS_CAPITAL_UN_DIA", "VENTAS_COMISION_UN_DIA", "VENTAS_INTERES_UN_DIA", "VENTAS_REMANENTE_UN_DIA",
    "VENTAS_IVA_UN_DIA",
    "VENTAS_OTROS", "VENTA_LABORATORIO", "VENTA_LABORATORIO_CAPITAL",
    "REP_CONTRATO_MONTO", "REP_CONTRATO_IVA",
    "EGRESOS_EMPENO", "EGRESOS_EMPENO_UN_DIA", "EGRESOS_PAGO_REMANENTE", "EGRESOS_DEVOLUCIONES",
    "CARTERA_BOVEDA", "CARTERA_VENCIDOS", "CARTERA_VENCIDOS_EN_VENTA",
    "COLOCACION_TOTAL",
};

inline constexpr std::string_view DayAmountColumn(TDayAmount a) { return kDayAmountColumns[static_cast<size_t>(a)]; }

}  // namespace kvx::addons::ekvo
