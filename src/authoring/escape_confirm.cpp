#include "authoring/escape_confirm.h"

bool escape_asked(const EscapeConfirm& confirm, uint32_t nowMs)
{
    // Unsigned: the difference holds across the wrap of SDL's 32-bit clock.
    return confirm.asked && nowMs - confirm.askedMs <= kEscapeAgainMs;
}

bool escape_ends_run(EscapeConfirm& confirm, uint32_t pressMs)
{
    if (escape_asked(confirm, pressMs)) return true;
    confirm.asked = true;
    confirm.askedMs = pressMs;
    return false;
}

std::string escape_question()
{
    return "Escape again within " + std::to_string(kEscapeAgainMs / 1000) + " s ends the run";
}
