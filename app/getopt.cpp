#include "app/getopt.h"

#include <cstdio>
#include <cstring>

namespace qxopt {

char* optarg = nullptr;

namespace {

int lastidx = 0; // argument index of the single-letter cluster being taken apart
int lastofs = 0; // offset of the current letter in that cluster, from the first letter after the dash

// Writes a template such as "Unknown option `-x'.\n" with the x replaced by the letter.
void LetterDiagnostic(const char* templ, char letter) {
    char text[64];
    snprintf(text, sizeof text, "%s", templ);
    char* x = strchr(text, '`') + 2;
    *x = letter;
    fputs(text, stderr);
}

void NameDiagnostic(const char* prefix, const char* name, size_t length) {
    fputs(prefix, stderr);
    fwrite(name, 1, length, stderr);
    fputs("'.\n", stderr);
}

int LongOption(int argc, char* const argv[], bool silent, const option* longopts, int* longindex) {
    char* name = argv[optind] + 2;
    char* equals = strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : strlen(name);

    // First entry in table order whose name begins with the given characters.
    int index = 0;
    while (longopts[index].name != nullptr && strncmp(longopts[index].name, name, length) != 0)
        index++;
    if (longopts[index].name == nullptr) {
        if (!silent)
            NameDiagnostic("invalid option `", name, length);
        optind++;
        return silent ? ':' : '?';
    }
    const option& entry = longopts[index];
    if (longindex != nullptr)
        *longindex = index;

    if (entry.has_arg <= 0) {
        optind++; // any "=value" is ignored
    } else if (equals != nullptr) {
        optarg = equals + 1;
        optind++;
    } else if (optind + 1 < argc && argv[optind + 1] != nullptr) {
        optarg = argv[optind + 1]; // taken whatever it looks like
        optind += 2;
    } else if (entry.has_arg == 1) {
        if (!silent)
            NameDiagnostic("argument required: `", name, length);
        optind++;
        return silent ? ':' : '?';
    } else {
        optarg = nullptr;
        optind += 2;
    }
    if (entry.flag != nullptr) {
        *entry.flag = entry.val;
        return 0;
    }
    return entry.val;
}

} // namespace

int getopt_long(int argc, char* const argv[], const char* optstring, const option* longopts, int* longindex) {
    if (optind == 0) {
        // A restarted scan must not continue in a cluster of the previous one.
        optind = 1;
        lastidx = 0;
        lastofs = 0;
    }
    const bool silent = optstring[0] == ':';
    for (;;) {
        if (optind >= argc)
            return -1;
        char* element = argv[optind];
        if (element == nullptr || element[0] != '-' || element[1] == '\0')
            return -1;
        if (element[1] == '-') {
            if (element[2] == '\0') {
                optind++;
                return -1;
            }
            return LongOption(argc, argv, silent, longopts, longindex);
        }

        int offset = 1;
        if (optind == lastidx) {
            offset = lastofs + 1;
        } else {
            lastidx = optind;
            lastofs = 0;
        }
        const char letter = element[offset];
        optopt = static_cast<unsigned char>(letter);
        // The search includes the terminating NUL, which marks a used-up cluster.
        const char* found = strchr(optstring, letter);
        if (found == nullptr) {
            if (opterr != 0)
                LetterDiagnostic("Unknown option `-x'.\n", letter);
            optind++;
            return '?';
        }
        if (*found == '\0') {
            optind++;
            continue;
        }
        if (found[1] != ':') {
            lastofs++;
            return letter;
        }
        char* rest = element + offset + 1;
        if (found[2] == ':') {
            optarg = *rest != '\0' ? rest : nullptr;
            optind++;
            return letter;
        }
        if (*rest != '\0') {
            optarg = rest;
            optind++;
            return letter;
        }
        if (optind + 1 < argc && argv[optind + 1] != nullptr) {
            optarg = argv[optind + 1];
            optind += 2;
            return letter;
        }
        optarg = nullptr;
        optind++;
        if (!silent && opterr != 0)
            LetterDiagnostic("Missing argument for `-x'.\n", letter);
        return ':';
    }
}

} // namespace qxopt
