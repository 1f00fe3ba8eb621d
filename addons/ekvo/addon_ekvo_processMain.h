// Taddon_ekvo_processMain: the Ekvo client's add-on, run by the entity worker
// when [EKVO] processMain is "on". It owns no queue: each run it takes the
// add-on's steps below in their order, each under its switch in section
// EKVO of the entity database's parameters (default "off", lower-cased, on
// only when "on"):
//
//   processUtilities                  Taddon_ekvo_processUtilities
//   processUtilities (read again)     TprocessEKVOCreatePolizas_OP_CC
//   processCFDIs_OP                   TprocessEKVOCreateOP_CFDIs
//   Taddon_ekvo_ClasificaCfdisVartel  Taddon_ekvo_ClasificaCfdisVartel
//
// Each step is created, given the driver's session, asked for Execute_Bulk
// once (its answer discarded) and freed. A step that raises is logged at
// Error with the entity and the step's class, and the next step still runs:
// what it wrote stays, and its rows keep their statuses for a later run.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

// The key of the driver's own switch in section EKVO (the add-on table's).
inline constexpr std::string_view kProcessMainKey = "processMain";

// One step of the driver: its switch, the class named in the event log, and
// the run of one instance of it.
struct TEkvoStep {
  std::string_view key;
  std::string_view className;
  void (*run)(TKVXUserSession& session);
};

// Creates a C, gives it the session, runs its Execute_Bulk and frees it.
template <class C>
void RunEkvoStep(TKVXUserSession& session) {
  auto step = std::make_unique<C>();
  step->SetKVXUserSession(&session);
  (void)step->Execute_Bulk();
}

// The add-on's four steps, in order.
std::span<const TEkvoStep> EkvoSteps();

class Taddon_ekvo_processMain {
 public:
  // `steps` is constant and outlives the driver (the add-on's own table
  // unless given).
  explicit Taddon_ekvo_processMain(std::span<const TEkvoStep> steps = EkvoSteps()) : steps_(steps) {}

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Runs the switched-on steps once; answers "". Only a failure to read a
  // switch raises.
  std::string Execute_Bulk();

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
  std::span<const TEkvoStep> steps_;
};

}  // namespace kvx::addons::ekvo
