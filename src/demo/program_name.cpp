/*
 * Holds one process-wide name pointer and puts that name before each message line on standard
 * error.
 */
#include "demo/program_name.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char* g_name = "qel";

}  // namespace

void set_program_name(const char* name)
{
    // Only the pointer is kept, so the string must outlive later report_line calls.
    g_name = name ? name : "qel";
}

const char* program_name()
{
    return g_name;
}

void report_line(const char* format, ...)
{
    std::fprintf(stderr, "%s: ", g_name);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}
