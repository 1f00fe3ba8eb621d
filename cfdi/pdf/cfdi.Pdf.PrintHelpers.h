// Small helpers kept beside the print driver for other processes.
//
// CfdiGetRelacionados: the related-CFDI block a delivery mail's body ends
// with, so the receiver sees which stored documents a new one replaces or
// credits.
//
// FixPaymentSupplementLabels: payment INI texts written by hand or by older
// front ends head every related document "[PagosDoctoRelacionado]"; the
// payment complement reads them as "[PagosDoctoRelacionado1.1]",
// "[PagosDoctoRelacionado1.2]" and so on.
//
// Update_gl_auxiliaries: the ledger auxiliary of a contact (or of anything
// else a process keeps as an auxiliary), so that a contact made outside the
// front end can be posted to at once.
//
// Thread safety: through one session, so on that session's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace cfdi::pdf {

// For a CFDI 3.3 that names related documents: an empty line,
// "  CFDIS Relacionados", eight blanks with the relation type, a blank, its
// description (global sat_tiporelacion; none when unknown) and ":", then per
// related UUID, in document order, eight blanks, the stored row's series,
// "-", its number (0 when the entity holds no electronic_invoice row of that
// UUID or its number is Null), a blank and the UUID as written; every line
// ends in CR LF. "" for any other text (a CFDI 3.2 included). Raises
// kvx::EKVXError with the database layer's answer when a statement fails.
std::string CfdiGetRelacionados(kvx::TKVXUserSession& session, const std::string& xml);

// Every "[PagosDoctoRelacionado]" header (this exact case) becomes
// "[PagosDoctoRelacionado1.<n>]", n = 1, 2, ... in the order they stand; a
// text without one comes back unchanged. Never raises.
std::string FixPaymentSupplementLabels(const std::string& ini);

// The gl_auxiliaries row `Id` of `Company` gets Auxiliary, Description and
// Type (updated when the company has it, inserted otherwise); the row is
// stored at once, inside the caller's transaction when one is open. Raises
// kvx::EKVXError with the database layer's answer when a statement fails
// (an Id that another company already holds included), and
// dac::EDBConnectionError when the link was lost under it.
void Update_gl_auxiliaries(kvx::TKVXUserSession& session, const std::string& Id, const std::string& Company,
                           const std::string& Type, const std::string& Auxiliary, const std::string& Description);

}  // namespace cfdi::pdf
