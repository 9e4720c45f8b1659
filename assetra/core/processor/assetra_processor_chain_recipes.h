// The chains a load task runs, built fresh for every task: two loads never
// share a step object or a chain. The task registry picks one by load
// mode and starts it. Safe from any thread.
#pragma once

#include <memory>

class AssetraProcessorChain;

// Configuration only (mode FetchConfig): fetch, then return the record.
std::shared_ptr<AssetraProcessorChain> makeFetchConfigProcessorChain();
// Every other mode: fetch, analyse, try the download (its own nested
// chain), update the stored record.
std::shared_ptr<AssetraProcessorChain> makeLoadProcessorChain();
