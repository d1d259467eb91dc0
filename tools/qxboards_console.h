// Where the console lines of the layers below go while qxboards works: standard output carries only
// the tool's own lines.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// While it lives, standard output goes to target (a descriptor), so lines printed below reach it and not
// the tool's own output.
class CRedirectStdout {
public:
    explicit CRedirectStdout(int target) {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_saved >= 0 && target >= 0)
            dup2(target, STDOUT_FILENO);
    }
    ~CRedirectStdout() {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    CRedirectStdout(const CRedirectStdout&) = delete;
    CRedirectStdout& operator=(const CRedirectStdout&) = delete;

private:
    int m_saved = -1;
};

// Silences standard output while it lives.
class CSilence {
public:
    CSilence() : m_null(open("/dev/null", O_WRONLY | O_CLOEXEC)), m_redirect(m_null) {}
    ~CSilence() {
        if (m_null >= 0)
            close(m_null);
    }
    CSilence(const CSilence&) = delete;
    CSilence& operator=(const CSilence&) = delete;

private:
    int m_null;
    CRedirectStdout m_redirect;
};
