#pragma once

// The pace of the canvas's frames. A page's WebGL calls only queue commands
// for the browser's GPU process, so a program that starts a frame on every
// animation frame the browser offers runs ahead of what is drawn, as far as
// the browser's command and transfer buffers reach: the picture then lags
// behind the music, and a frame that hands over much data (the metaballs'
// triangles) waits in the middle of its upload until every frame queued
// before it has been drawn, a few frames' time, or, after a run of cheap
// frames, tenths of a second. A native player's present waits until its
// frame is drawn; the page's frame loop starts a frame only once the last
// one shown is drawn, so the picture is the music's, frame by frame.

// Returns once the last frame shown has been drawn (at once when it is
// known to be, or before the first frame).
void wait_for_last_frame_drawn();
