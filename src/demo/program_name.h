#pragma once

// The name the running program puts before its messages on standard error:
// "qel" unless a tool sets its own.
void set_program_name(const char* name);
const char* program_name();

// Prints "NAME: " and the formatted message as one line on standard error.
void report_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
