/*
 * Counts the outcomes of the checks and turns them, with the document's identity, into one JSON
 * object whose overall status follows the worst outcome found.
 */
#include "cfdi/cfdi.Main.CheckResult.h"

#include <nlohmann/json.hpp>

namespace cfdi {

int TCfdiCheckResult::CountOf(TCfdiNodeCheckStatus status) const {
  int n = 0;
  for (int i = 0; i < Nodes.Count(); ++i)
    if (Nodes.Items(i).CheckStatus == status) ++n;
  return n;
}

nlohmann::ordered_json TCfdiCheckResult::JSONResult() const {
  using nlohmann::ordered_json;
  // ordered_json keeps the order of insertion, so moving an assignment moves its key in the
  // output.
  ordered_json cfdi = ordered_json::object();
  cfdi["UUID"] = UUID;
  cfdi["Serie"] = Serie;
  cfdi["Folio"] = Folio;
  cfdi["Fecha"] = Fecha;
  cfdi["RfcEmisor"] = RfcEmisor;
  cfdi["RfcReceptor"] = RfcReceptor;

  int errors = TotalErrors();
  int warnings = TotalWarnings();
  ordered_json out = ordered_json::object();
  out["Cfdi"] = std::move(cfdi);
  // One error among three warnings gives 2, three warnings alone give 1, and an empty set gives 0.
  out["Status"] = errors > 0 ? 2 : warnings > 0 ? 1 : 0;
  out["Warnings"] = warnings;
  out["Errors"] = errors;
  ordered_json nodes = ordered_json::array();
  for (int i = 0; i < Nodes.Count(); ++i) {
    const TCfdiNodeCheckItem& item = Nodes.Items(i);
    ordered_json n = ordered_json::object();
    n["Ln"] = i;
    // The enum's own numbers go out, so renumbering it changes the JSON.
    n["Status"] = static_cast<int>(item.CheckStatus);
    n["Nodo"] = item.XmlNode;
    n["Attribute"] = item.XmlAttribute;
    n["Value"] = item.Value;
    n["Required"] = item.CheckType == TCfdiNodeCheckType::CfdiNodeCheckRequired ? 1 : 0;
    n["Notes"] = item.Notes;
    nodes.push_back(std::move(n));
  }
  out["Nodes"] = std::move(nodes);
  return out;
}

}  // namespace cfdi
