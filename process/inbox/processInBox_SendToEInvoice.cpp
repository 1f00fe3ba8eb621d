// Map: the posting of an INI text as an electronic-invoice row (lookup,
// posting rules, cancelling rules, the write).
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/cfdis/KVX.IniDocument.h"
#include "process/inbox/processInBox_SendToEInvoice.Autofill.h"
#include "process/inbox/processInBox_SendToEInvoice.Dat.h"
#include "process/inbox/processInBox_SendToEInvoice.Ext1.h"
#include "process/inbox/processInBox_SendToEInvoice.Ext2.h"
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"
#include "process/inbox/processInBox_SendToEInvoice.Ini32To33.h"

namespace kvx::process::inbox {

namespace {

const std::string kRef = "TProcessInBox_SendToEInvoice";
const std::string kSection = "processInBox_SendToEInvoice";
// Both answer functions give this text when several rows share one company and unique id and none
// of them settles the case.
const std::string kSeveral = "Error: Ya existe previamente Varios Regs en electronic_invoice";

using EI = TElectronicInvoiceStatus;

// One electronic_invoice row as the lookup read it. The status stays a plain number, so a code
// that EI does not name simply matches no test and falls to the closing answer of each function.
struct TFoundRow {
  std::string id, uuid;
  int64_t status = 0;
  bool Is(EI code) const { return status == StatusValue(code); }
};

// The posting answer for the rows found, and the row to queue again ("" for
// a new one).
std::string PostingAnswer(const std::vector<TFoundRow>& rows, std::string& refresh) {
  // refresh stays empty here, which the caller reads as the order to insert a new row.
  if (rows.empty()) return "OK";
  // This scan comes before the count test, so a refused row without a UUID is queued again even
  // when other rows share its unique id. With several such rows the lowest Id wins, since the
  // lookup sorts by Id.
  for (const TFoundRow& r : rows) {
    // A document refused before it got a stamp may be sent again.
    if (r.Is(EI::Refused) && r.uuid.empty()) {
      refresh = r.id;
      return "OK Reintentamos";
    }
  }
  if (rows.size() > 1) return kSeveral;
  const TFoundRow& r = rows.front();
  if (r.Is(EI::CancellationAsked) || r.Is(EI::Stamped) || r.Is(EI::Cancelled))
    return "Error: Ya existe previamente Generado";
  if (r.Is(EI::Queued)) return "Error: Ya existe previamente EnProceso";
  // A refused row that does carry a UUID ends here too, so it is not sent again.
  return "Error: Ya existe previamente";
}

// The cancelling answer for the rows found, and the stamped row to cancel.
std::string CancellingAnswer(const std::vector<TFoundRow>& rows, std::string& target) {
  // CreateOne compares the whole answer with its own copy of this text (kNotFound) to set the
  // 30-minute retry. If the two texts differ by one character, a cancellation that arrives ahead
  // of its invoice is marked failed instead of waiting.
  if (rows.empty()) return "Error: No se encuentra la factura a cancelar";
  if (rows.size() > 1) {
    for (const TFoundRow& r : rows) {
      // Among several rows the UUID is required as well as the stamped status; a single row,
      // below, is judged by its status alone.
      if (r.Is(EI::Stamped) && !r.uuid.empty()) {
        target = r.id;
        return "OK Cancelamos";
      }
    }
    return kSeveral;
  }
  const TFoundRow& r = rows.front();
  if (r.Is(EI::CancellationAsked)) return "Error: Otro registro EnProceso de cancelación";
  if (r.Is(EI::Cancelled)) return "Error: Previamente cancelada";
  if (r.Is(EI::Stamped)) {
    target = r.id;
    return "OK Cancelamos";
  }
  return "Error: Status/Cancelación";
}

}  // namespace

// The one shared instance, built on the first call and handed out by reference so that the
// installer can write into it.
TInboxSteps& InboxSteps() {
  static TInboxSteps steps;
  return steps;
}

// The lambdas hold this object and look up its session only when they run. They can therefore be
// built while the session is still null, but SetKVXUserSession must come before the first
// conversion.
TProcessInBox_SendToEInvoice::TProcessInBox_SendToEInvoice() {
  // This is a copy: a step installed later does not reach objects already made.
  Converters.ActualizaExtras = InboxSteps().ActualizaExtras;
  // The built-in conversions, one line each.
  Converters.Ini32To33 = [this](const std::string& text) {
    const TKVXUserSession& s = *FKVXUserSession;
    return inbox::Ini32To33(text, {s.ParametersDatabaseReadAsIs(kSection, "FixedIssuerRFC", ""),
                                   s.ParametersDatabaseReadAsIs(kSection, "FixedIssuerPedimento", "")});
  };
  Converters.FillSatIni33 = [this](const std::string& text) {
    // The SAT key defaults and the clock are read anew on each call, so two rows of one pass can
    // get different times.
    return inbox::FillSatIni33(text, ReadSatKeyDefaults(*FKVXUserSession), CfdiNow(*FKVXUserSession));
  };
  Converters.AutofillIni33 = [this](const std::string& text) {
    return inbox::AutofillIni33(text, ReadSatKeyDefaults(*FKVXUserSession), CfdiNow(*FKVXUserSession));
  };
  Converters.Ext2ToIni = [this](const std::string& text, const std::string& map) {
    return inbox::Ext2ToIni(text, map, CfdiNow(*FKVXUserSession));
  };
  Converters.DatTextToIni = [this](const std::string& text) {
    return DatTextToIni(text, FKVXUserSession->ParametersDatabaseReadAsIs(kSection, "FixedIssuerRFC", ""));
  };
  Converters.Ext1toINI = [this](const std::string& text) {
    // The issuer lookup goes in as a function, which leaves the session out of the layout
    // conversion's own arguments.
    return Ext1toINI(
        text, [this](const std::string& rfc) { return IssuerByTaxId(*FKVXUserSession, rfc, kRef + " Ext1toINI"); });
  };
  Converters.Ext3ToIni32 = [this](const std::string& text) {
    return Ext3ToIni32(
        text, [this](const std::string& rfc) { return IssuerByTaxId(*FKVXUserSession, rfc, kRef + " Ext3ToIni32"); },
        CfdiNow(*FKVXUserSession));
  };
}

std::string TProcessInBox_SendToEInvoice::ExecutePostCFDI_Draft(const std::string& unique_id_given,
                                                                const std::string& ini, const std::string& company,
                                                                const std::string& source_id,
                                                                const std::string& type_code, bool cancel) {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    // Execute passes an empty id when the text has no IdUnico, Serie or Folio. The new id then
    // matches no earlier row in practice: a posting inserts, and a cancellation answers that the
    // invoice was not found.
    const std::string unique_id = unique_id_given.empty() ? s.NewId10() : unique_id_given;
    std::vector<TFoundRow> rows;
    {
      dac::TUniQuery q;
      const std::string answer = StatementsAnswer([&] {
        TStatements(s, kRef, TAnswerForm::Plain)
            .Select(q, "SELECT [Id],[Status],[UUID] FROM *database*.[electronic_invoice] WHERE [Company]=" +
                           SQLLiteral(company) + " AND [Unique_Id]=" + SQLLiteral(unique_id) + " ORDER BY [Id]");
      });
      // A failed lookup must leave here, because its empty row list would otherwise pass for a
      // document never posted and insert a duplicate.
      if (!IsOk(answer)) return answer;
      for (q.First(); !q.Eof(); q.Next())
        rows.push_back({fields::Text(q, "Id"), fields::Text(q, "UUID"), fields::Whole(q, "Status")});
    }

    dac::TUniQuery w;
    if (cancel) {
      std::string target;
      const std::string answer = CancellingAnswer(rows, target);
      if (!IsOk(answer)) return answer;
      // Only the status changes; the stored text, source and Last_Status of the stamped document
      // stay as they were.
      TStatements(s, kRef, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("electronic_invoice", {{"Status", SQLLiteral(EI::CancellationAsked)}},
                                      "[Id]=" + SQLLiteral(target)));
      return "OK";
    }

    std::string refresh;
    const std::string answer = PostingAnswer(rows, refresh);
    // "OK Reintentamos" passes this test as well, and refresh then tells the two roads apart.
    if (!IsOk(answer)) return answer;
    // These columns serve both the insert and the update, so a document queued again takes the new
    // text, type code and source row, while its Company and Unique_Id are left alone.
    const TSQLColumns fields = {
        {"Type_Code", SQLLiteral(type_code)},
        {"Source_Text", SQLLiteral(ini)},
        {"Source_Type", "'File'"},
        {"Last_Status", SQLLiteral(answer)},
        {"Source_Id", SQLLiteral(source_id)},
        {"Status", SQLLiteral(EI::Queued)},
    };
    // A refreshed row keeps its Id: what links to the document (its source,
    // its PDF, its history) stays linked.
    std::string sql;
    if (refresh.empty()) {
      TSQLColumns row = {
          {"Id", SQLLiteral(s.NewId10())}, {"Company", SQLLiteral(company)}, {"Unique_Id", SQLLiteral(unique_id)}};
      row.insert(row.end(), fields.begin(), fields.end());
      sql = SQLInsertStatement("electronic_invoice", row);
    } else {
      sql = SQLUpdateStatement("electronic_invoice", fields, "[Id]=" + SQLLiteral(refresh));
    }
    TStatements(s, kRef, TAnswerForm::Plain).Execute(sql);
    // A retry also answers plain "OK"; "OK Reintentamos" is kept only in the invoice row's
    // Last_Status.
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    // This handler has to stand before the general one, which would turn a lost link into an
    // ordinary error answer.
    throw;  // no answer of the post's: the pass ends with its row queued
  } catch (const std::exception&) {
    // Since this is not an OK answer, CreateOne rolls back to its mark, which also gives back a
    // folio number taken for the row.
    return "Error: Except ExecutePostCFDI_Draft";
  }
}

}  // namespace kvx::process::inbox
