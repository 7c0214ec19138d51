#pragma once

// Names of archive members, textures and effect kinds compare without regard
// to ASCII case, whatever the locale.
bool names_equal(const char* a, const char* b);
