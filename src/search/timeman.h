#pragma once

// Time management: the budget of a move computed at the start of a search, its adjustment
// after every completed depth, and the stop decision between depths.

#include <cstdint>

struct SearchLimits;
struct SearchParams;
struct SearchReport;

// Milliseconds kept in reserve on the clock (the MoveOverhead option).
extern int MoveOverhead;

double elapsedTime(double start);

void initTimeManagment(const SearchLimits* limits, SearchReport* report);
void updateTimeManagment(SearchReport* report, int depth);
int terminateTimeManagment(const SearchReport* report);

// The soft limit's factor from the best move's share of the root's nodes: (base - factor *
// bestNodes / rootNodes) / 1000 of the table's entries, at least a quarter; 1 while the
// entries switch it off or no node was counted.
double nodeShareScale(const SearchParams* params, uint64_t bestNodes, uint64_t rootNodes);
