#pragma once

// Binding search threads to NUMA nodes on large pools. The assignment of pool indices to
// nodes is a pure function of the topology counts (topology.cpp); the system layer reads the
// counts and applies the binding (topology_posix.cpp: /sys/devices/system and the thread's
// processor set; topology_windows.cpp: the processor groups of Kernel32, looked up at run
// time). Every failure leaves the thread unbound.

constexpr int MAX_GROUP_ASSIGNMENTS = 2048;

// One node number per logical processor: first one entry per physical core, node by node
// (cores / nodes each), then the second hardware threads round-robin over the nodes. Returns
// the number of entries written (at most capacity).
int buildGroupAssignment(int nodes, int cores, int logicalProcessors, int* list, int capacity);

// The NUMA node for a pool index, or -1 when the topology is unknown or the index is beyond
// the list.
int bestGroup(int index);

// Binds the calling thread to the processors of bestGroup(index); does nothing on failure.
void bindThisThread(int index);
