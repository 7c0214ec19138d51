#include "platform/message_box.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

#include "platform/desktop/x11_display.h"

namespace {

// On X11 SDL shows a box from a process of its own, forked from this one,
// and waits for it. That process is tied to this one: it is killed when
// this one ends, however it ends (a stop signal, SIGKILL), rather than stay
// on screen with nobody to answer. Only while a box is being shown, so that
// nothing else forked meanwhile is touched.
volatile std::sig_atomic_t g_boxOwner = 0;  // this process's id while a box is shown

void tie_box_to_owner()
{
    if (g_boxOwner == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_boxOwner) _exit(1);  // the owner ended before the tie was made
}

std::once_flag g_tieInstalled;

enum ButtonId { kButtonYes = 1, kButtonNo = 2, kButtonCancel = 3, kButtonOk = 4 };

// SDL has no question icon; the information style is the nearest.
Uint32 sdl_icon_flag(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxIcon::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxIcon::Information: break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

MessageBoxAnswer answer_of(int buttonId)
{
    switch (buttonId) {
    case kButtonYes: return MessageBoxAnswer::Yes;
    case kButtonNo: return MessageBoxAnswer::No;
    case kButtonOk: return MessageBoxAnswer::Ok;
    default: return MessageBoxAnswer::Cancel;  // Escape or the box closed
    }
}

MessageBoxAnswer show(const SDL_MessageBoxData& data)
{
    std::call_once(g_tieInstalled, [] { pthread_atfork(nullptr, nullptr, tie_box_to_owner); });
    g_boxOwner = getpid();
    int buttonId = -1;
    const bool shown = retry_on_display([&] { return SDL_ShowMessageBox(&data, &buttonId) == 0; });
    g_boxOwner = 0;
    return shown ? answer_of(buttonId) : MessageBoxAnswer::Failed;
}

}  // namespace

MessageBoxAnswer show_message_box(const char* text, MessageBoxIcon icon, const char* caption, SDL_Window* owner)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kButtonOk, "OK"},
    };
    const SDL_MessageBoxData data = {sdl_icon_flag(icon), owner, caption, text, SDL_arraysize(buttons), buttons,
                                     nullptr};
    const MessageBoxAnswer answer = show(data);
    return answer == MessageBoxAnswer::Failed ? answer : MessageBoxAnswer::Ok;
}

MessageBoxAnswer ask_yes_no_cancel(const char* text)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kButtonYes, "Yes"},
        {0, kButtonNo, "No"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kButtonCancel, "Cancel"},
    };
    const SDL_MessageBoxData data = {sdl_icon_flag(MessageBoxIcon::Information) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                     nullptr, "qel", text,
                                     SDL_arraysize(buttons), buttons, nullptr};
    return show(data);
}
