#pragma once

#include <string>

// Names of archive members, textures and effect kinds compare without regard
// to ASCII case, whatever the locale.
bool names_equal(const char* a, const char* b);

// The name with ASCII letters lowered: two names are equal exactly when
// their keys are, so the key can index a table of names.
std::string name_key(const char* name);
