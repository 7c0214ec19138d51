#pragma once

// Mesa's software rasterizer (llvmpipe) starts one thread per core. Its
// threads share the cores with the demo's own thread, which builds the
// geometry of the heaviest frames on the processor (the metaballs' surface,
// the particles, the duck's swelling) while earlier draws are still being
// rasterized; with a few threads a core the rasterizer takes a core back as
// soon as the demo's thread lets go of it. The pixels do not depend on the
// number of threads. Measured on two cores without a GPU: with eight threads
// the slowest hundredth of the default demo's frames took about 8.9 ms in
// place of 10.8.
//
// Asks for eight threads (LP_NUM_THREADS) on a machine of fewer cores,
// unless the user has set the number; other drivers read no such setting.
// Call it before the first OpenGL or EGL context is made, while the process
// has one thread.
void choose_rasterizer_threads();
