// The verdict of validating one received CFDI: its identity, one item per
// check made, the counts by outcome and the JSON form that the intake stores
// in the document row's "Validation" column. The JSON keys, their order and
// the status numbers are read by the front end: they are fixed.
//
// Thread safety: one result per validation; not shared between threads.
#pragma once

#include <deque>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace cfdi {

enum class TCfdiNodeCheckStatus { CfdiNodeCheckOk = 0, CfdiNodeCheckWarning = 1, CfdiNodeCheckError = 2 };

enum class TCfdiNodeCheckType { CfdiNodeCheckRequired, CfdiNodeCheckValue };

struct TCfdiNodeCheckItem {
  std::string XmlNode;       // "Comprobante", "tfd:TimbreFiscalDigital", ...
  std::string XmlAttribute;  // the attribute checked, or a name for the check
  TCfdiNodeCheckType CheckType = TCfdiNodeCheckType::CfdiNodeCheckValue;
  TCfdiNodeCheckStatus CheckStatus = TCfdiNodeCheckStatus::CfdiNodeCheckOk;
  std::string Value;
  std::string Notes;  // the explanation shown to the user
};

// The checks in the order they were made. Items keep their address while
// more are added.
class TCfdiNodeCheckSet {
 public:
  TCfdiNodeCheckItem& Add() { return items_.emplace_back(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TCfdiNodeCheckItem& Items(int index) { return items_.at(index); }
  const TCfdiNodeCheckItem& Items(int index) const { return items_.at(index); }
  void Clear() { items_.clear(); }

 private:
  std::deque<TCfdiNodeCheckItem> items_;
};

class TCfdiCheckResult {
 public:
  std::string UUID;
  std::string Serie;
  std::string Folio;
  std::string Fecha;
  std::string RfcEmisor;
  std::string RfcReceptor;
  TCfdiNodeCheckSet Nodes;

  // Counted afresh on every call.
  int TotalErrors() const { return CountOf(TCfdiNodeCheckStatus::CfdiNodeCheckError); }
  int TotalWarnings() const { return CountOf(TCfdiNodeCheckStatus::CfdiNodeCheckWarning); }
  int TotalOk() const { return CountOf(TCfdiNodeCheckStatus::CfdiNodeCheckOk); }

  // A new JSON object on every call: {"Cfdi":{...},"Status":0|1|2,
  // "Warnings":n,"Errors":n,"Nodes":[{"Ln","Status","Nodo","Attribute",
  // "Value","Required","Notes"},...]} with the members in that order.
  nlohmann::ordered_json JSONResult() const;

 private:
  int CountOf(TCfdiNodeCheckStatus status) const;
};

}  // namespace cfdi
