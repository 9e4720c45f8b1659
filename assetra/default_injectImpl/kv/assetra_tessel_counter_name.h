// The name of the shared block that carries the key-value stores' change
// counter: "TesselSharedMemory" unless a test gives its own (the real
// block is per user and outlives every process until the machine
// restarts). Read anew each time a block is opened. Internal, not for
// hosts; safe from any thread.
#pragma once

#include <string>

std::string assetraTesselCounterName();
void setAssetraTesselCounterName(std::string name);
