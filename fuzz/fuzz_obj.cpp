// Imports arbitrary text as an OBJ mesh; whatever is accepted must encode
// to a model file that the duck's loader accepts with every index in range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/model_file.h"
#include "models/obj_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ModelFileContents contents;
    std::string error;
    if (!read_obj(std::string_view(reinterpret_cast<const char*>(data), size), contents, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> file = encode_model_file(contents);
    Model model;
    std::string problem;
    if (!parse_model(file.data(), file.size(), kDuckRules, model, &problem)) std::abort();
    for (uint32_t index : model.indices) {
        if (index >= model.vertexCount) std::abort();
    }
    return 0;
}
