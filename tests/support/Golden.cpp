/*
 * Takes run-dependent paths out of a program's output and compares it with a stored file, or
 * writes that file in update mode. ExpectGoldenRun scrubs both streams of a run and passes them to
 * ExpectGolden, which asks UpdatingGolden on each call, so a change to the environment takes
 * effect at once.
 */
#include "support/Golden.h"

#include "cli/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace fs = std::filesystem;

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    // The search resumes after the inserted text, so a replacement that contains from, such as a
    // to aa, cannot loop.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string EscapeRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

std::string Scrub(std::string text, const ScrubList& scrubs) {
    for (const auto& [from, to] : scrubs)
        text = ReplaceAll(std::move(text), from, to);
    const char* tmp = getenv("TMPDIR");
    const std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // Escaping makes a dot in the root match only a dot. Under /tmp, /tmp/run.a1B2c3/x becomes
    // TMP/x, while /tmp/data/a.ts stays because its folder name has no dot and six characters
    // after it.
    const std::regex folder(EscapeRegex(root) + R"(/[A-Za-z0-9_-]+\.[A-Za-z0-9]{6})");
    return std::regex_replace(text, folder, "TMP");
}

bool UpdatingGolden() {
    const char* update = getenv("QX_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

void ExpectGolden(const std::string& dir, const std::string& name, const std::string& text, bool optional) {
    const fs::path path = fs::path(dir) / name;
    std::error_code ec;
    if (UpdatingGolden()) {
        if (optional && text.empty()) {
            fs::remove(path, ec);
            return;
        }
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so the check below also sees a write that fails late.
        out.close();
        EXPECT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    if (!fs::exists(path, ec)) {
        if (optional) {
            EXPECT_EQ(text, "") << "no expected file " << path << " (QX_UPDATE_GOLDEN=1 writes it)";
        } else {
            ADD_FAILURE() << "no expected file " << path << " (QX_UPDATE_GOLDEN=1 writes it)";
        }
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, expected) << "differs from " << path << " (QX_UPDATE_GOLDEN=1 rewrites it)";
}

void ExpectGoldenRun(const std::string& dir, const std::string& name, const ProgramResult& result,
                     const ScrubList& scrubs) {
    ExpectGolden(dir, name + ".out", Scrub(result.out, scrubs));
    // The optional flag is true here because a quiet run has no .err file.
    ExpectGolden(dir, name + ".err", Scrub(result.err, scrubs), true);
}
