// Stopping the unpacking module while the extraction worker is inside it.
//
// The worker loads the module, publishes the module's stop export here while it may call it,
// and withdraws it before the module is released. The user-interface thread asks for the stop:
// the request is remembered for the rest of the process (a module loaded afterwards is told at
// once) and handed to a published export at once. A short spin lock keeps the export from being
// called while the worker withdraws it; neither side holds it for more than a few instructions,
// so it needs no platform lock that XP would lack.
#pragma once

#include "format/unpacker_abi.h"

// Any thread. After it, UnpackStopRequested() stays true.
void RequestUnpackStop();
bool UnpackStopRequested();

// Worker: `stop` is the loaded module's UnzipStop (null to withdraw it). Publishing after a
// request calls it straight away.
void PublishUnpackStop(UnzipStopProc stop);
