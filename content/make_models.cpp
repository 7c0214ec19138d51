// Builds the demo's three models and writes them into the folder given as
// the one argument: duck.qel3d, trumpet.qel3d and squiddly.qel3d.

#include <cstdio>
#include <string>

#include "models.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-models OUTPUT_DIR\n");
        return 1;
    }
    const std::string out = std::string(argv[1]) + "/";
    bool ok = true;
    ok &= write_qel3d(out + "duck.qel3d", build_duck(), kDuckFileScale);
    ok &= write_qel3d(out + "trumpet.qel3d", build_trumpet(), 1.0f);
    ok &= write_qel3d(out + "squiddly.qel3d", build_squid(), 1.0f);
    return ok ? 0 : 1;
}
