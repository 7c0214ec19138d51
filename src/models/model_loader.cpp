/*
 * Moves model files from an archive into Model objects, with load_model_member doing the fetching
 * and parsing for three kinds of caller. The load functions fill the demo's models and turn a
 * failure into an empty model and a printed line. reload_demo_model parses into a separate model
 * first, so a failure costs the demo nothing. check_demo_models uses temporary models and touches
 * no DemoState. A duck model bound for the demo also goes through prepare_duckfield after parsing.
 */
#include "models/model_loader.h"

#include <cstdio>
#include <cstdlib>

#include "archive/member_source.h"
#include "archive/names.h"
#include "effects/duckfield.h"
#include "demo/demo_state.h"
#include "demo/program_name.h"

namespace {

constexpr const char* kTrumpetFile = "trumpet.qel3d";
constexpr const char* kSquidFile = "squiddly.qel3d";
constexpr const char* kDuckFile = "duck.qel3d";

void load_into(DemoState& demo, const char* name, const ModelFileRules& rules, Model& model)
{
    std::string problem;
    if (!demo.archive) {
        // load_model_member clears the model itself, so only this path, which does not call it,
        // has to.
        model = Model{};
        problem = "no archive is open";
    } else if (load_model_member(*demo.archive, name, rules, model, &problem)) {
        return;
    }
    const char* source = demo.archive ? demo.archive->label().c_str() : "we_rule.qel";
    report_line("%s: %s: %s; the model is left empty", source, name, problem.c_str());
}

}  // namespace

bool load_model_member(MemberSource& archive, const char* name, const ModelFileRules& rules, Model& model,
                       std::string* problem)
{
    // Cleared before the fetch, so that a failed fetch cannot leave the previous mesh behind.
    model = Model{};
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const bool fetched = archive.fetch(name, &data, &size);
    bool ok = false;
    if (!fetched) {
        // A member that failed its CRC or inflated short may still have been
        // handed out; either way its bytes are not trusted.
        if (problem) *problem = archive.lastProblemText();
    } else {
        ok = parse_model(data, size, rules, model, problem);
    }
    // Reached on both paths; data starts as null, which free accepts. The parsed model must not
    // point into these bytes.
    std::free(data);
    return ok;
}

void load_trumpet_model(DemoState& demo) { load_into(demo, kTrumpetFile, kTrumpetRules, demo.trumpet); }
void load_squid_model(DemoState& demo) { load_into(demo, kSquidFile, kSquidRules, demo.squid); }
void load_duck_model(DemoState& demo)
{
    load_into(demo, kDuckFile, kDuckRules, demo.duck);
    // Runs after a failed load too, so prepare_duckfield has to cope with an empty model.
    prepare_duckfield(demo.duck);
}

// Assigning a fresh Model hands every array back to the allocator.
void free_trumpet_model(DemoState& demo) { demo.trumpet = Model{}; }
void free_squid_model(DemoState& demo) { demo.squid = Model{}; }
void free_duck_model(DemoState& demo) { demo.duck = Model{}; }

ModelReload reload_demo_model(DemoState& demo, const char* name, const Model** model, std::string* problem)
{
    // The members are references, so writing to model below changes the demo's own object.
    struct DemoModel {
        const char* file;
        const ModelFileRules& rules;
        Model& model;
    };
    const DemoModel models[3] = {{kTrumpetFile, kTrumpetRules, demo.trumpet},
                                 {kSquidFile, kSquidRules, demo.squid},
                                 {kDuckFile, kDuckRules, demo.duck}};
    for (const DemoModel& m : models) {
        if (!names_equal(m.file, name)) continue;
        // Set before loading, so the caller gets the pointer on Failed as well. It stays valid
        // after a reload, because only the contents of that Model are replaced.
        if (model) *model = &m.model;
        Model fresh;
        if (!demo.archive) {
            if (problem) *problem = "no archive is open";
            return ModelReload::Failed;
        }
        if (!load_model_member(*demo.archive, m.file, m.rules, fresh, problem)) return ModelReload::Failed;
        // Prepared before the move, so the demo does not hold a fresh duck that is still
        // unprepared.
        if (&m.model == &demo.duck) prepare_duckfield(fresh);
        m.model = std::move(fresh);
        return ModelReload::Loaded;
    }
    return ModelReload::NotAModel;
}

void check_demo_models(MemberSource& archive, ModelReport reports[3])
{
    const char* const names[3] = {kTrumpetFile, kSquidFile, kDuckFile};
    const ModelFileRules rules[3] = {kTrumpetRules, kSquidRules, kDuckRules};
    for (int i = 0; i < 3; ++i) {
        ModelReport& report = reports[i];
        // Reset first, so a reused array carries nothing over from an earlier check. A failed file
        // does not stop the loop.
        report = ModelReport{};
        report.name = names[i];
        Model model;
        report.ok = load_model_member(archive, names[i], rules[i], model, &report.problem);
        report.vertexCount = model.vertexCount;
        report.triangleCount = model.triangleCount;
    }
}
