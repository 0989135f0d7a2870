// The configuration's check of a network file: the engine's loader, compiled on its own for the
// machine that builds. Prints what is wrong with the file and fails, or prints nothing.
//   network-check <file.nnue>

#include <cstdio>

#include "eval/nnue.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: network-check <file.nnue>\n");
        return 2;
    }
    static Network network;
    char message[128];
    if (loadNetworkFile(&network, argv[1], message, sizeof message)) return 0;
    std::printf("%s", message);
    return 1;
}
