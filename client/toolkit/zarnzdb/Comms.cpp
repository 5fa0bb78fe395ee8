// Comms.cpp - building the start parameters from a CommsBlock.
#include "Comms.h"

// Each text is bounded by the width of its field in the block. The error stack pointer is copied
// as it stands.
Comms::Comms(const CommsBlock& block)
    : errorStack(block.errorStack), transportName(block.transportName, sizeof block.transportName),
      host(block.host, sizeof block.host), service(block.service, sizeof block.service),
      clientInfo(block.clientInfo, sizeof block.clientInfo), traceFlags(block.traceFlags),
      readTimeout(block.readTimeout), writeTimeout(block.writeTimeout) {}
