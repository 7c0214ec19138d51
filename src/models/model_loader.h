#pragma once

#include <cstdint>
#include <string>

#include "models/model_file.h"

class MemberSource;
struct DemoState;

// The three models of the demo, each fetched by name from demo.archive during
// the loading step. A model file that is missing or damaged leaves its model
// empty (the effect then draws nothing) and says so in one line on stderr.
void load_trumpet_model(DemoState& demo);
void load_squid_model(DemoState& demo);
void load_duck_model(DemoState& demo);

// Release each model's arrays; the model is empty afterwards.
void free_trumpet_model(DemoState& demo);
void free_squid_model(DemoState& demo);
void free_duck_model(DemoState& demo);

// What reload_demo_model did.
enum class ModelReload { NotAModel, Loaded, Failed };

// Loads the model file of that name (trumpet.qel3d, squiddly.qel3d or
// duck.qel3d, in any case) from demo.archive into a fresh model and puts it
// in place of the old one only when it loaded whole; on Failed the old model
// stays and problem says why. NotAModel for any other name. model is set
// to the model of that name.
ModelReload reload_demo_model(DemoState& demo, const char* name, const Model** model, std::string* problem);

// Fetches name from archive and parses it with rules; false with problem set
// when the member is missing, unreadable or damaged (model left empty).
bool load_model_member(MemberSource& archive, const char* name, const ModelFileRules& rules, Model& model,
                       std::string* problem);

// What a check of one of the demo's model files found.
struct ModelReport {
    const char* name = "";  // the member name
    bool ok = false;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    std::string problem;  // empty when ok
};

// Loads the trumpet, squid and duck files from archive, as the demo would,
// and reports each.
void check_demo_models(MemberSource& archive, ModelReport reports[3]);
