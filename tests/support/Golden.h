// Output compared whole with expected files kept beside the tests. Temporary paths are scrubbed to
// fixed tokens first, so the files hold no path of one run. With QX_UPDATE_GOLDEN=1 in the environment
// the files are rewritten from the actual output instead (review the change with git diff).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Replacements applied in order: each occurrence of first becomes second.
using ScrubList = std::vector<std::pair<std::string, std::string>>;

// Applies the list, then replaces any other temporary folder made by MakeTempFolder or mkdtemp under
// $TMPDIR (default /tmp), "TMPDIR/name.XXXXXX", with "TMP".
std::string Scrub(std::string text, const ScrubList& scrubs);

// True when the expected files are to be rewritten.
bool UpdatingGolden();

// Compares text with the file dir/name whole, failing the test with both when they differ; when the
// file is missing, expected is "" if optional (and the file stays absent while text is empty), else
// it fails. When updating, writes the file instead (and removes an optional one for empty text).
void ExpectGolden(const std::string& dir, const std::string& name, const std::string& text,
                  bool optional = false);

struct ProgramResult;

// A run's standard output as NAME.out and its standard error as NAME.err (absent when empty), both
// scrubbed.
void ExpectGoldenRun(const std::string& dir, const std::string& name, const ProgramResult& result,
                     const ScrubList& scrubs);
