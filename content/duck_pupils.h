#pragma once

// The duck's pupils, laid by putpic rows over its eyes: the duck field
// colours the whole duck from one reflection map, so the eyes can only be
// coloured from above.

#include <vector>

#include "duck_pose.h"

struct Eye {
    uint32_t vertex = 0;  // the duck vertex at the pupil's centre
};

// The vertex of the duck nearest to the outermost point of the eye on the
// side of sign (+1 or -1 along x): a duck looks out sideways.
Eye find_eye(const Model& duck, float sign);

// Where and how strongly a pupil is drawn in one frame.
struct Pupil {
    int strength = 0;  // 0 not drawn, else 1 to 3 of kPupilTextures
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Pupil&) const = default;
};
inline const char* const kPupilTextures[4] = {"", "pupil_33.png", "pupil_67.png", "pupil.png"};

// The pupil of the eye on the posed duck: a disc on the eye's tangent plane,
// drawn where the eye faces the camera and the camera sees the eye's own
// surface at its centre and, give or take the ripples, at four points of its
// rim, so that no pupil shows through the head or hangs over its outline.
Pupil place_pupil(const Model& duck, const PosedDuck& posed, const Eye& eye);

// Leaves out a pupil seen for less than a fifth of a second within a row,
// which would only blink on and off.
void drop_glimpses(std::vector<Pupil>& frames);

// Fades a pupil that comes into sight or goes out of it over two frames; the
// row's own first and last frames join the rows before and after.
void fade_at_edges(std::vector<Pupil>& frames);
