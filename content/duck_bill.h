#pragma once

// The duck's orange bill, painted for one frame as the camera sees it, to be
// laid over the duck by a putpic row: the duck field colours the whole duck
// from one reflection map, so the bill can only be coloured from above.

#include <vector>

#include "duck_pose.h"
#include "image.h"

struct BillPicture {
    bool seen = false;
    int x = 0, y = 0, w = 0, h = 0;  // the putpic rectangle
    Canvas texture{1, 1};
};

// Which vertices of the duck are on its bill.
std::vector<bool> bill_vertices(const Model& duck);

// The bill of the posed duck where the camera sees it, in the light of the
// duck's reflection map: the duck drawn by depth at four samples a pixel
// along each axis about the bill, the samples on the bill shaded from the
// reflection vector as the device generates it, and the rest see-through.
BillPicture paint_bill(const Model& duck, const PosedDuck& posed, const std::vector<bool>& onBill);
