/*
 * Runs the constellation verb: tunes a receiver board, gathers received I/Q points and shows them
 * as a text plot, a summary line, an SVG drawing or a JSON line. QxbConstellation parses the
 * arguments, hands unknown ones to the receiver option reader, resolves the board and fills one
 * SQxConstellation in order: kind, points, measurement. The plot, summary and SVG builders only
 * read that structure and the title, so both must be complete before they run. SquareLevels and
 * RingsOf give the geometry for both the ideal points and the decision grid; a modulation neither
 * knows gets neither.
 */
#include "tools/qxboards_constellation.h"

#include "board/QXBoard.h"
#include "control/QXBoardPlayRec.h"
#include "tools/qxboards.h"
#include "tools/qxboards_tune.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

constexpr size_t kDefaultPoints = 1000;
constexpr size_t kMaxPoints = 100000;
// Covers only the gathering of points; the clock starts after the receiver has locked.
constexpr double kDefaultTimeoutS = 10;

// An ideal point in the same units as the received ones, already multiplied by the full scales.
struct SIdeal {
    double I;
    double Q;
};

// Levels per axis, so 8 stands for a constellation of 64 points. The modulation value is the index
// into the table, which ties the table to the order of the enum. 0 means not square, and callers
// then turn to RingsOf.
int SquareLevels(uint32_t modulation) {
    static constexpr std::array<int, 6> kLevels = {2, 4, 6, 8, 12, 16};
    return modulation < kLevels.size() ? kLevels[modulation] : 0;
}

struct SRing {
    int points;
    double radius; // part of the full scale
    double phaseDeg;
};

// The rings of the circular constellations, innermost first (APSK ring ratios of the middle code rates).
std::vector<SRing> RingsOf(uint32_t modulation) {
    switch (modulation) {
    case PSK_8:
        return {{8, 1.0, 0}};
    case APSK_16:
        return {{4, 1 / 2.75, 45}, {12, 1.0, 15}};
    case APSK_32:
        return {{4, 1 / 5.27, 45}, {12, 2.84 / 5.27, 15}, {16, 1.0, 0}};
    default:
        return {};
    }
}

// Spreads the levels evenly from minus to plus full scale. With 4 levels, i = 0 to 3 gives -3/3,
// -1/3, 1/3 and 3/3 of the full scale. An unknown modulation yields an empty list, so the drawing
// then has no ideal points.
std::vector<SIdeal> IdealPoints(const SQxConstellation& c) {
    std::vector<SIdeal> ideal;
    if (const int levels = SquareLevels(c.modulation); levels > 0) {
        for (int q = levels - 1; q >= 0; q--)
            for (int i = 0; i < levels; i++)
                ideal.push_back({(2.0 * i - (levels - 1)) / (levels - 1) * c.iFullScale,
                                 (2.0 * q - (levels - 1)) / (levels - 1) * c.qFullScale});
        return ideal;
    }
    for (const SRing& r : RingsOf(c.modulation))
        for (int k = 0; k < r.points; k++) {
            const double a = (r.phaseDeg + 360.0 * k / r.points) * std::numbers::pi / 180;
            ideal.push_back({r.radius * c.iFullScale * std::cos(a), r.radius * c.qFullScale * std::sin(a)});
        }
    return ideal;
}

// The format must hold exactly one floating-point conversion. Text beyond 63 characters is cut
// off.
std::string Format(const char* format, double a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Covers element text and values in double quotes; an apostrophe passes unchanged, so the result
// does not fit a value in single quotes.
std::string Xml(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else if (ch == '"')
            out += "&quot;";
        else
            out += ch;
    }
    return out;
}

// Returns the exit status, so a caller can report and leave in one statement.
int Usage(const std::string& why) {
    std::fprintf(stderr, "qxboards: %s\n", why.c_str());
    std::fputs("usage: qxboards constellation (--device N | --serial S[/k]) [receiver options] [--points N]\n"
               "                             [--svg FILE] [--timeout S] [--json]\n",
               stderr);
    return kQxbUsage;
}

// The time the title names: SOURCE_DATE_EPOCH when set (so a file can be made again byte for byte), else
// now.
std::string TitleTime() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The whole text must be a number that is not negative; "12x" or "-1" falls through to the
        // current time without a message.
        if (end != nullptr && *end == '\0' && seconds >= 0)
            return QxbIsoTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    }
    return QxbIsoTime(std::chrono::system_clock::now());
}

// Reads the value of option at args[i] (or its "=VALUE" form); false when there is none.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& option, std::string& value,
               bool& present) {
    // Three outcomes: true with present false means another argument and i stays; true with
    // present true means the value was taken and i moved by 2, or by 1 for the "=" form; false
    // means the option came last without a value. The next argument is taken whatever it looks
    // like, so "--svg --json" names a file "--json".
    const std::string& arg = args[i];
    present = false;
    if (arg == option) {
        present = true;
        if (i + 1 >= args.size())
            return false;
        value = args[i + 1];
        i += 2;
        return true;
    }
    if (arg.compare(0, option.size() + 1, option + "=") == 0) {
        present = true;
        value = arg.substr(option.size() + 1);
        i++;
        return true;
    }
    return true;
}

} // namespace

double QxbPlotReach(const SQxConstellation& c) {
    return 1.25 * std::max({1, c.iFullScale, c.qFullScale});
}

std::string QxbConstellationSummary(const SQxConstellation& c, const SQxbConstellationTitle& title) {
    char text[256];
    if (c.measured)
        std::snprintf(text, sizeof text, "%s, %llu Hz, %s: MER %.1f dB, EVM %.2f %% (%zu points)",
                      title.kind.c_str(), static_cast<unsigned long long>(title.frequencyHz),
                      QxModulationName(c.modulation), c.merDb, c.evmPct, c.points.size());
    else
        std::snprintf(text, sizeof text, "%s, %llu Hz, %s: MER not available for %s (%zu points)",
                      title.kind.c_str(), static_cast<unsigned long long>(title.frequencyHz),
                      QxModulationName(c.modulation), QxModulationName(c.modulation), c.points.size());
    return text;
}

std::string QxbDensityPlot(const SQxConstellation& c, const SQxbConstellationTitle& title) {
    const double reach = QxbPlotReach(c);
    std::array<std::array<int, kQxbPlotColumns>, kQxbPlotRows> cells{};
    int most = 0;
    for (const src_iq_point& p : c.points) {
        // Maps -reach to column 0 and +reach to one past the last column, so the clamp is needed
        // for the right edge itself. It also gathers points beyond the reach in the border cells
        // instead of dropping them.
        const int col =
            std::clamp(static_cast<int>(std::floor((p.I + reach) / (2 * reach) * kQxbPlotColumns)), 0,
                       kQxbPlotColumns - 1);
        // Rows count downwards while Q grows upwards, hence reach - Q.
        const int row = std::clamp(static_cast<int>(std::floor((reach - p.Q) / (2 * reach) * kQxbPlotRows)),
                                   0, kQxbPlotRows - 1);
        most = std::max(most, ++cells[static_cast<size_t>(row)][static_cast<size_t>(col)]);
    }
    // Density from few to most points in a cell; the axes show where a cell is empty.
    static constexpr std::array<char, 5> kRamp = {'.', ':', 'o', 'O', '@'};
    // The middle cell is the one a point at exactly 0 falls into, because floor(0.5 * columns)
    // equals columns / 2; the same holds for rows.
    const int axisCol = kQxbPlotColumns / 2;
    const int axisRow = kQxbPlotRows / 2;
    const std::string border = "+" + std::string(kQxbPlotColumns, '-') + "+\n";
    std::string out = Format("Q +%.0f\n", reach) + border;
    for (int row = 0; row < kQxbPlotRows; row++) {
        out += '|';
        for (int col = 0; col < kQxbPlotColumns; col++) {
            const int n = cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
            // Scales the count against the fullest cell. With most = 10, counts 1 and 2 give step
            // 0, 3 gives 14 / 10 = 1 and 10 gives 49 / 10 = 4. A filled cell implies most is at
            // least 1, so the division is never by zero. When no cell holds more than one point,
            // each filled cell shows '@'.
            if (n > 0)
                out += kRamp[static_cast<size_t>(std::min<int>(4, (n * 5 - 1) / most))];
            else if (row == axisRow && col == axisCol)
                out += '+';
            else if (row == axisRow)
                out += '-';
            else if (col == axisCol)
                out += '|';
            else
                out += ' ';
        }
        out += "|\n";
    }
    out += border;
    out += Format("Q -%.0f\n", reach);
    out += Format("I from -%.0f", reach) + Format(" to +%.0f", reach) +
           Format(" (full scale %.0f);", c.iFullScale) + " . : o O @ from few to most points in a cell\n";
    out += QxbConstellationSummary(c, title) + "\n";
    return out;
}

std::string QxbConstellationSvg(const SQxConstellation& c, const SQxbConstellationTitle& title) {
    constexpr double kSide = 600;
    constexpr double kTop = 40;
    const double reach = QxbPlotReach(c);
    const auto x = [&](double i) { return Format("%.2f", kSide / 2 + i / reach * kSide / 2); };
    const auto y = [&](double q) { return Format("%.2f", kTop + kSide / 2 - q / reach * kSide / 2); };
    const std::string heading =
        title.kind + ", " + std::to_string(title.frequencyHz) + " Hz, " + QxModulationName(c.modulation) +
        ", " +
        (c.measured ? Format("MER %.1f dB", c.merDb) + ", " + Format("EVM %.2f %%", c.evmPct)
                    : std::string("MER not available")) +
        ", " + std::to_string(c.points.size()) + " points, " + title.time;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"640\" viewBox=\"0 0 600 640\">\n";
    // The heading contains the board's kind, so it is escaped here and again for the visible text.
    out += "<title>" + Xml(heading) + "</title>\n";
    out += "<style>.grid{stroke:#bbb;stroke-width:1;fill:none}.axis{stroke:#666;stroke-width:1}"
           ".ideal{fill:none;stroke:#d00;stroke-width:1.5}.point{fill:#036;fill-opacity:0.5}"
           "text{font-family:sans-serif;font-size:13px}</style>\n";
    out += "<rect x=\"0\" y=\"0\" width=\"600\" height=\"640\" fill=\"#fff\"/>\n";
    out += "<text x=\"8\" y=\"24\">" + Xml(heading) + "</text>\n";
    out += "<rect class=\"grid\" x=\"0\" y=\"40\" width=\"600\" height=\"600\"/>\n";
    // Decision grid: the boundaries between levels of a square constellation, the sector and ring borders
    // of a circular one.
    out += "<g class=\"grid\">\n";
    if (const int levels = SquareLevels(c.modulation); levels > 0) {
        // One boundary lies midway between each pair of neighbouring levels, one fewer than the
        // levels. With 4 levels the factors are -2/3, 0 and 2/3, between the ideal -1, -1/3, 1/3
        // and 1.
        for (int k = 0; k + 1 < levels; k++) {
            const double bi = (2.0 * k + 2 - levels) / (levels - 1) * c.iFullScale;
            const double bq = (2.0 * k + 2 - levels) / (levels - 1) * c.qFullScale;
            out += "<line x1=\"" + x(bi) + "\" y1=\"" + y(reach) + "\" x2=\"" + x(bi) + "\" y2=\"" +
                   y(-reach) + "\"/>\n";
            out += "<line x1=\"" + x(-reach) + "\" y1=\"" + y(bq) + "\" x2=\"" + x(reach) + "\" y2=\"" +
                   y(bq) + "\"/>\n";
        }
    } else {
        const std::vector<SRing> rings = RingsOf(c.modulation);
        for (size_t r = 0; r + 1 < rings.size(); r++) {
            // Halfway between two neighbouring rings: for APSK_16, (1 / 2.75 + 1) / 2, about 0.68
            // of the full scale.
            const double radius = (rings[r].radius + rings[r + 1].radius) / 2 * c.iFullScale;
            out += "<circle cx=\"" + x(0) + "\" cy=\"" + y(0) + "\" r=\"" +
                   Format("%.2f", radius / reach * kSide / 2) + "\"/>\n";
        }
        if (!rings.empty()) {
            const SRing& outer = rings.back();
            for (int k = 0; k < outer.points; k++) {
                // The half step puts each border between two points of the outer ring: APSK_16 has
                // points at 15 and 45 degrees and a border at 30. Only the outer ring gets sector
                // lines.
                const double a = (outer.phaseDeg + 360.0 * (k + 0.5) / outer.points) * std::numbers::pi / 180;
                // The lines begin at the border to the next ring inwards. A single ring, as with
                // PSK_8, has none, so they begin at the centre.
                const double inner =
                    rings.size() > 1 ? (rings[rings.size() - 2].radius + outer.radius) / 2 : 0;
                out += "<line x1=\"" + x(inner * c.iFullScale * std::cos(a)) + "\" y1=\"" +
                       y(inner * c.qFullScale * std::sin(a)) + "\" x2=\"" + x(reach * std::cos(a)) +
                       "\" y2=\"" + y(reach * std::sin(a)) + "\"/>\n";
            }
        }
    }
    out += "</g>\n";
    out += "<line class=\"axis\" x1=\"" + x(-reach) + "\" y1=\"" + y(0) + "\" x2=\"" + x(reach) + "\" y2=\"" +
           y(0) + "\"/>\n";
    out += "<line class=\"axis\" x1=\"" + x(0) + "\" y1=\"" + y(reach) + "\" x2=\"" + x(0) + "\" y2=\"" +
           y(-reach) + "\"/>\n";
    out += "<g>\n";
    // SVG paints in document order, so the received points come last and lie over the grid and the
    // ideal circles. They are half transparent, which makes crowded spots darker.
    for (const SIdeal& p : IdealPoints(c))
        out += "<circle class=\"ideal\" cx=\"" + x(p.I) + "\" cy=\"" + y(p.Q) + "\" r=\"5\"/>\n";
    out += "</g>\n<g>\n";
    for (const src_iq_point& p : c.points)
        out += "<circle class=\"point\" cx=\"" + x(p.I) + "\" cy=\"" + y(p.Q) + "\" r=\"1.5\"/>\n";
    out += "</g>\n</svg>\n";
    return out;
}

int QxbConstellation(const std::vector<std::string>& args) {
    SQxbSelection selection;
    bool json = false;
    size_t count = kDefaultPoints;
    double timeoutS = kDefaultTimeoutS;
    std::string svg;
    std::vector<std::string> receiverOptions;
    std::string why;
    // No step in the loop header: each branch moves i past what it took. An argument that no
    // branch claims is kept, in order, for the receiver option reader.
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--json") {
            json = true;
            i++;
            continue;
        }
        const int took = QxbTakeSelection(args, i, selection, why);
        if (took < 0)
            return Usage(why);
        if (took > 0)
            continue;
        std::string value;
        bool present = false;
        for (const char* option : {"--points", "--svg", "--timeout"}) {
            if (!TakeValue(args, i, option, value, present))
                return Usage(std::string(option) + " needs a value");
            if (!present)
                continue;
            char* end = nullptr;
            // strtoull and strtod set errno on a range error but do not clear it, so an old value
            // would reject a good number.
            errno = 0;
            if (std::strcmp(option, "--points") == 0) {
                const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
                // strtoull accepts a minus sign and wraps the value around, so the sign is looked
                // for in the text.
                if (value.empty() || *end != '\0' || errno != 0 || n == 0 || n > kMaxPoints ||
                    value.find('-') != std::string::npos)
                    return Usage("--points takes a number from 1 to " + std::to_string(kMaxPoints) +
                                 ", not \"" + value + "\"");
                count = static_cast<size_t>(n);
            } else if (std::strcmp(option, "--timeout") == 0) {
                timeoutS = std::strtod(value.c_str(), &end);
                // Written as !(timeoutS > 0) so that "nan", which strtod accepts, fails too. The
                // upper limit of one day also stops "inf" and keeps the conversion to clock ticks
                // in range.
                if (value.empty() || *end != '\0' || errno != 0 || !(timeoutS > 0) || timeoutS > 86400)
                    return Usage("--timeout takes seconds above 0, not \"" + value + "\"");
            } else {
                // An empty name means no drawing further down, so it cannot be accepted as a
                // value.
                if (value.empty())
                    return Usage("--svg needs a file name");
                svg = value;
            }
            // Must leave the loop here: i has moved on and may be past the last argument, and
            // another TakeValue call would read args[i] and reset present.
            break;
        }
        if (present)
            continue;
        receiverOptions.push_back(args[i]);
        i++;
    }
    if (!selection.given)
        return Usage("constellation needs --device N or --serial S[/k]");
    // Checked before any board is looked up, so a mistyped option ends with the usage text and no
    // tuning.
    if (!QxbReadReceiverOptions(receiverOptions, why))
        return Usage(why);

    const std::vector<SQxbBoard> boards = QxbListBoards();
    int device = -1;
    std::vector<std::string> reasons;
    if (const int status = QxbResolve(boards, selection, device, reasons); status != kQxbDone) {
        for (const std::string& line : reasons)
            std::fprintf(stderr, "qxboards: %s\n", line.c_str());
        return status;
    }
    SQxbConstellationTitle title;
    // Stays -1 when the board's EEPROM could not be read, and then becomes null in the JSON line.
    long long serial = -1;
    for (const SQxbBoard& b : boards)
        if (!b.demo && b.device == device) {
            title.kind = b.kind;
            serial = b.serial;
        }

    SQxbTuned tuned;
    if (const int status = QxbOpenAndTune(device, tuned, why); status != kQxbDone) {
        std::fprintf(stderr, "qxboards: %s\n", why.c_str());
        return status;
    }
    if (!tuned.receiver) {
        std::fprintf(stderr, "qxboards: board %d (%s) is not a receiver\n", device, title.kind.c_str());
        return kQxbNoBoard;
    }
    // Belongs to the controller held by tuned, so tuned has to outlive each use of board.
    CQXBoard& board = *tuned.controller->GetCurBoard();
    // The points of a receiver that did not lock are noise; the settings routine waited for the lock as
    // it does in QXPlayRec.
    if (!tuned.applied || !tuned.noStream.empty()) {
        std::fprintf(stderr, "qxboards: board %d (%s) did not lock\n", device, title.kind.c_str());
        return kQxbInUse;
    }
    // A steady clock, so a change of the system time neither shortens nor stretches the wait. It
    // starts after tuning, so time spent on the lock does not count.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(timeoutS));
    SQxConstellation c;
    QxReadConstellationKind(board, c);
    title.frequencyHz = QxbTuningFrequency(tuned.kind);
    QxCollectConstellation(board, count, c, deadline);
    if (!QxHasPoints(c)) {
        std::fprintf(stderr, "qxboards: board %d (%s) delivers no constellation points\n", device,
                     title.kind.c_str());
        return kQxbAmbiguous;
    }
    // Too few points is only a note: the run goes on with what came and still returns kQxbDone.
    if (c.points.size() < count)
        std::fprintf(stderr, "qxboards: %zu of %zu points came within %g s\n", c.points.size(), count,
                     timeoutS);
    // Comes after the gathering so that the figures cover the whole set of points, and before any
    // output, which reads measured, merDb and evmPct.
    QxMeasureConstellation(c);
    title.time = TitleTime();

    // The file comes before standard output, so a failed write returns without printing a result.
    if (!svg.empty()) {
        const std::string text = QxbConstellationSvg(c, title);
        FILE* file = std::fopen(svg.c_str(), "w");
        const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose writes out what is still buffered, so a full disk may show up only here. It is
        // called even after a short write, so an opened file is closed either way.
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!written || !closed) {
            std::fprintf(stderr, "qxboards: cannot write %s: %s\n", svg.c_str(), std::strerror(errno));
            return kQxbNoBoard;
        }
    }
    if (json) {
        nlohmann::ordered_json iq = nlohmann::ordered_json::array();
        // Two numbers in braces become an array [I, Q]; the library would read a pair as a key and
        // value only if its first item were a string.
        for (const src_iq_point& p : c.points)
            iq.push_back({p.I, p.Q});
        // A default-constructed value is JSON null. Fields without a value keep their key, so each
        // line has the same set of fields.
        const nlohmann::ordered_json none;
        std::fputs(QxbJsonLine({{"device", device},
                                {"serial", serial >= 0 ? nlohmann::ordered_json(serial) : none},
                                {"kind", title.kind},
                                {"frequency_hz", title.frequencyHz},
                                {"modulation", QxModulationName(c.modulation)},
                                {"points", c.points.size()},
                                {"mer_db", c.measured ? nlohmann::ordered_json(c.merDb) : none},
                                {"evm_pct", c.measured ? nlohmann::ordered_json(c.evmPct) : none},
                                {"i_full_scale", c.iFullScale},
                                {"q_full_scale", c.qFullScale},
                                {"iq", iq}})
                       .c_str(),
                   stdout);
    } else if (!svg.empty()) {
        // With a drawing on disk the text plot is left out and one line suffices. With --json the
        // JSON line is printed instead, whether or not a file was written.
        std::printf("%s\n", QxbConstellationSummary(c, title).c_str());
    } else {
        std::fputs(QxbDensityPlot(c, title).c_str(), stdout);
    }
    return kQxbDone;
}
