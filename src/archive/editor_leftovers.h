#pragma once

#include <string>

// Whether a file's name (the last part of its path) is of the kind editors
// and file browsers leave beside the files they work on: Vim's swap files
// (".NAME.swp", ".swo", ".swn", ".swx") and the "4913" it writes to test a
// folder, backups "NAME~", Emacs autosaves "#NAME#" and lock links ".#NAME",
// ".DS_Store" and "Thumbs.db". None of the names the demo reads whatever its
// script says (musikk.mp3, script.qel, the .qel3d models) is one, but a
// script may name any of them as a texture: whoever packs must still keep
// those its script names.
bool is_editor_leftover(const std::string& fileName);
