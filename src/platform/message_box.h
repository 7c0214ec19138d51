#pragma once

struct SDL_Window;

enum class MessageBoxIcon { Information, Warning, Error };
enum class MessageBoxAnswer { Yes, No, Cancel, Ok, Failed };

// A box with one OK button; waits until the viewer closes it. The caption is
// "qel" unless another is given. Returns Ok, or Failed when no box could be
// shown (no display).
MessageBoxAnswer show_message_box(const char* text, MessageBoxIcon icon, const char* caption = "qel",
                                  SDL_Window* owner = nullptr);

// A box with Yes, No and Cancel, captioned "qel". Closing it without a
// button counts as Cancel; Failed when no box could be shown.
MessageBoxAnswer ask_yes_no_cancel(const char* text);
