#pragma once

#include "models/model_file.h"

// A UV sphere of the given radius about the origin: rings + 1 rows of
// segments + 1 vertices (the seam column repeated for its texture
// coordinates), unit normals pointing outwards, two triangles per quad.
// rings >= 2 and segments >= 3.
ModelFileContents sphere_mesh(int rings, int segments, float radius);
