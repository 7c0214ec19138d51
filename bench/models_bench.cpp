#include <benchmark/benchmark.h>

#include <vector>

#include "effects/duckfield.h"
#include "effects/squiddly.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"

// CPU work per frame of the two posed models, reported as time per vertex
// (the "per_vertex" counter). The phase moves on every iteration, as it does
// from frame to frame.

namespace {

Model load(const ModelFileContents& contents, const ModelFileRules& rules)
{
    const std::vector<uint8_t> bytes = encode_model_file(contents);
    Model model;
    parse_model(bytes.data(), bytes.size(), rules, model);
    return model;
}

void per_vertex(benchmark::State& state, uint32_t vertices)
{
    state.counters["per_vertex"] = benchmark::Counter(static_cast<double>(vertices),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

}  // namespace

// Radius 120: the vertices lie beyond 115, where the slerp extrapolates; a
// second shell inside 25 covers the other side.
static void BM_SquidPose(benchmark::State& state)
{
    ModelFileContents contents = sphere_mesh(100, 100, 120.0f);
    const ModelFileContents inner = sphere_mesh(100, 100, 60.0f);
    contents.vertices.insert(contents.vertices.end(), inner.vertices.begin(), inner.vertices.end());
    Model squid = load(contents, kSquidRules);
    float s = 0.0f;
    for (auto _ : state) {
        squiddly_pose(squid, s, 1.0f);
        benchmark::DoNotOptimize(squid.posedVertices[squid.vertexCount / 2].x);
        s += 0.0137f;
    }
    per_vertex(state, squid.vertexCount);
}
BENCHMARK(BM_SquidPose)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The duck's file holds it 50 times larger; 1000 scales to 20 after loading.
static void BM_DuckDeform(benchmark::State& state)
{
    Model duck = load(sphere_mesh(140, 140, 1000.0f), kDuckRules);
    float s = 0.0f;
    for (auto _ : state) {
        duckfield_deform(duck, s);
        benchmark::DoNotOptimize(duck.posedVertices[duck.vertexCount / 2].x);
        s += 0.0137f;
    }
    per_vertex(state, duck.vertexCount);
}
BENCHMARK(BM_DuckDeform)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
