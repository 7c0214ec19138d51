// Parses arbitrary bytes as a model file under each model's rules; whatever
// is accepted must be consistent enough to draw, pose and deform.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/duckfield.h"
#include "effects/squiddly.h"
#include "models/model_file.h"
#include "models/model_info.h"

// The same bytes are tried under all three rule sets. A broken promise ends in abort, which
// libFuzzer records as a crash, while a plain rejection just moves on to the next set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const ModelFileRules& rules : {kTrumpetRules, kSquidRules, kDuckRules}) {
        Model model;
        std::string problem;
        if (!parse_model(data, size, rules, model, &problem)) {
            // A rejected file must leave the model empty and give a reason.
            if (model.vertexCount || model.triangleCount || !model.vertices.empty() || !model.indices.empty() ||
                problem.empty()) {
                std::abort();
            }
            continue;
        }
        // Widened to size_t before multiplying, so a huge triangle count cannot wrap around; 2
        // triangles need exactly 6 indices.
        if (model.vertices.size() != model.vertexCount || model.indices.size() != 3 * size_t{model.triangleCount} ||
            model.posedVertices.size() != (rules.posedCopy ? model.vertexCount : 0)) {
            std::abort();
        }
        for (uint32_t index : model.indices) {
            if (index >= model.vertexCount) std::abort();
        }
        // Larger models are still checked above but not deformed, which bounds the work per input.
        if (rules.posedCopy && model.vertexCount <= 4096) {
            squiddly_pose(model, 0.37f, 1.0f);
            duckfield_deform(model, 0.37f);
        }
    }
    const ModelFileInfo info = inspect_model_file(data, size);
    (void)format_model_info("fuzz.qel3d", info);
    return 0;
}
