// The program's own option scanner. It differs from the C library's scanner of the same name in ways the
// command line relies on: long names match by prefix in table order with no ambiguity test, scanning
// stops at the first operand (nothing is permuted), a single-letter option missing its argument yields
// ':', and the diagnostics have their own wording.
//
// It lives in its own namespace so that neither the headers nor the linker can substitute the C
// library's getopt_long or its optarg. optind, optopt and opterr are the C library's variables.
#pragma once

#include <unistd.h> // optind, optopt, opterr

namespace qxopt {

// has_arg values: 0 or less none, 1 required, any other positive value optional.
constexpr int no_arg = 0;
constexpr int required_arg = 1;
constexpr int optional_arg = 2;

struct option {
    const char* name; // without the leading two dashes; null ends the table
    int has_arg;
    int* flag; // when not null, val is stored here and 0 is returned
    int val;
};

// Argument of the option just returned, or null.
extern char* optarg;

// Returns the option letter or long option value, 0 when stored through flag, '?' for an undefined
// option or a missing long-option argument, ':' for a missing single-letter argument, -1 at the end.
int getopt_long(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex);

} // namespace qxopt
