// String helpers that the platform's library does not offer under these names.
#pragma once

// Case-insensitive comparison: the difference of the first differing pair after toupper, as unsigned
// bytes; 0 when both strings end together.
int __stricmp(const char* a, const char* b);
int __strcmpi(const char* a, const char* b);
// Upper-cases s in place; returns null (callers use s).
char* _strupr(char* s);
// Returns a malloc'ed upper-case copy of s, released by the caller with free.
char* strupr(const char* s);
// Writes value in signed decimal into buf and returns buf; radix is ignored.
char* _itoa(int value, char* buf, int radix);
