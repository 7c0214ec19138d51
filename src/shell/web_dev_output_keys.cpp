// The picture and movie keys in a browser, which has no folder to write
// into and no qel-capture to run: they say so.

#include "shell/authoring.h"
#include "shell/dev_outputs.h"

std::string capture_program()
{
    return "";
}

void save_picture_key(DemoState&, Authoring& authoring, int32_t)
{
    report_output(authoring, "picture not saved: a browser has no folder to save it in", true);
}

void render_movie_key(Authoring& authoring, const Transport&, const std::string&)
{
    report_output(authoring, "movie not started: a browser cannot run qel-capture", true);
}

void follow_movie(Authoring&) {}

void stop_movie(Authoring&) {}
