/*
 * Case-insensitive comparison, upper-casing and integer formatting on plain C strings.
 */
#include "system/strfunc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// toupper is defined only for EOF and unsigned char values, and a plain char can be negative.
int Upper(char c) {
    return toupper(static_cast<unsigned char>(c));
}

} // namespace

int __stricmp(const char* a, const char* b) {
    for (;; a++, b++) {
        const int ca = Upper(*a);
        const int cb = Upper(*b);
        if (ca != cb)
            return ca - cb;
        // Both characters are equal here, so one test covers both ends. "ab" against "abc" already
        // left above with 0 - 'C' = -67.
        if (ca == 0)
            return 0;
    }
}

int __strcmpi(const char* a, const char* b) {
    return __stricmp(a, b);
}

char* _strupr(char* s) {
    for (; *s != '\0'; s++)
        *s = static_cast<char>(Upper(*s));
    return nullptr;
}

char* strupr(const char* s) {
    const size_t n = strlen(s);
    auto* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, s, n + 1);
    _strupr(copy);
    return copy;
}

char* _itoa(int value, char* buf, int /*radix*/) {
    // Callers size buf for any int: sign, ten digits and the terminator.
    snprintf(buf, 12, "%d", value);
    return buf;
}
