#include <benchmark/benchmark.h>

#include "effects/metaballz.h"
#include "effects/sphharm.h"

// CPU work per frame of the two 3D effects without models; the phase moves
// on every iteration, as it does from frame to frame.

static void BM_MetaballzSurface(benchmark::State& state)
{
    float s = 0.0f;
    int64_t records = 0;
    for (auto _ : state) {
        Vector3 balls[kMetaballCount];
        metaballz_place_balls(s, balls);
        const int32_t count = metaballz_build_surface(balls, kMetaballCount);
        benchmark::DoNotOptimize(metaballz_triangles()[count / 2]);
        records += count;
        s += 0.0137f;
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MetaballzSurface)->Unit(benchmark::kMicrosecond);

static void BM_SphharmDeform(benchmark::State& state)
{
    prepare_sphharm();
    float s = 0.0f;
    for (auto _ : state) {
        sphharm_deform(s);
        benchmark::DoNotOptimize(sphharm_work[2080].x);
        s += 0.0137f;
    }
}
BENCHMARK(BM_SphharmDeform)->Unit(benchmark::kMicrosecond);
