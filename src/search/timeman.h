#pragma once

// Time management: the budget of a move computed at the start of a search, its adjustment
// after every completed depth, and the stop decision between depths.

struct SearchLimits;
struct SearchReport;

// Milliseconds kept in reserve on the clock (the MoveOverhead option).
extern int MoveOverhead;

double elapsedTime(double start);

void initTimeManagment(const SearchLimits* limits, SearchReport* report);
void updateTimeManagment(SearchReport* report, int depth);
int terminateTimeManagment(const SearchReport* report);
