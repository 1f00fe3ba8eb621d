// The client hooks on the CFDI INI text, installed into their callers' step
// tables: the emission's Drovane and Trenmor hooks, the sales-invoice
// process's and the payment process's mail subjects and the inbox
// converter's extras (the Pembrix hooks). Which entities each caller runs
// them for is the caller's setting.
//
// Each installed function makes its hook object for the one call, gives it
// the caller's session where the hook reads tables, and frees it.
//
// Thread safety: call once, before any entity worker runs (the program's
// entry does; a test does before it runs a caller).
#pragma once

namespace kvx::addons {

void InstallClientHooks();

}  // namespace kvx::addons
