/*
 * Gives each core a node, then each extra hardware thread: 2 nodes, 4 cores and 6 processors yield
 * 0 0 1 1 0 1.
 */
#include "platform/topology.h"

int buildGroupAssignment(int nodes, int cores, int logicalProcessors, int* list, int capacity)
{
    if (nodes <= 0) return 0;
    int length = 0;
    for (int n = 0; n < nodes; n++)
        for (int i = 0; i < cores / nodes && length < capacity; i++) list[length++] = n;
    for (int j = 0; j < logicalProcessors - cores && length < capacity; j++)
        list[length++] = j % nodes;
    return length;
}
