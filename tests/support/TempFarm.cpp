/*
 * Builds simulated boards in a private temporary folder, changes and reads them, and reports the
 * accesses the simulator rejected. Boards are reached either through the farm functions in this
 * process or by running qxsim, and both work on the same node folders, so the two ways can be
 * mixed. Catalogue rows supply the board configurations. Violations are read from the journal
 * files on each request, so they must be checked before Remove deletes the folder.
 */
#include "support/TempFarm.h"

#include "cli/RunProgram.h"
#include "common/QxDriverApi.h"
#include "devices/qxdeviceinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string MakeTempFolder(const std::string& prefix) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X characters inside pattern itself, so pattern holds the real path once
    // it succeeds.
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

CTempFarm::CTempFarm(const std::string& prefix, bool pointSeam) : m_path(MakeTempFolder(prefix)) {
    // The variable is set only for a folder that exists, and m_seam records that this object set
    // it, so a farm made without pointSeam leaves the variable alone in Remove.
    if (pointSeam && Made()) {
        setenv(QX_SIM_ENV, m_path.c_str(), 1);
        m_seam = true;
    }
}

CTempFarm::~CTempFarm() {
    Remove();
}

// Clearing m_seam and m_path makes a second call do nothing, so the destructor may follow Finish.
// The variable is unset, not put back to an earlier value. Made() is false afterwards.
void CTempFarm::Remove() {
    if (m_seam) {
        unsetenv(QX_SIM_ENV);
        m_seam = false;
    }
    if (!m_path.empty()) {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        m_path.clear();
    }
}

std::string CTempFarm::Add(const SimBoardConf& conf) {
    std::string node, error;
    // EXPECT_TRUE does not stop the function, so the images are still tried after a failed add.
    EXPECT_TRUE(SimFarmAddBoard(m_path, conf, node, error)) << error;
    EXPECT_TRUE(SimFarmWriteImages(m_path, conf.fpga, conf.fpgaDefault, error)) << error;
    return node;
}

const _QXDEVICETABLE_* CTempFarm::CatalogueEntry(uint16_t product, bool usb) {
    _QXDEVICETABLE_ key{};
    key.ProductId = product;
    return usb ? SearchForUSBQXDeviceInfo(&key) : SearchForPCIQXDeviceInfo(&key);
}

// Images and directions come from the first sub-device, Info[0], while the front end may come from
// a later one. For an unknown product entry is null, and the guards leave the conf with
// placeholder image names.
SimBoardConf CTempFarm::CatalogueConf(uint16_t product, bool usb, bool directions, bool frontEnd) {
    SimBoardConf conf;
    conf.product = product;
    conf.usb = usb;
    const _QXDEVICETABLE_* entry = CatalogueEntry(product, usb);
    conf.fpga = entry != nullptr ? entry->Info[0].FpgaFileName : "QXUNKNOWN";
    conf.fpgaDefault = entry != nullptr ? entry->Info[0].FpgaDefaultFileName : "QXUNKNOWNDEF";
    if (directions && entry != nullptr) {
        // A modulator plays through the board's output path.
        conf.play = entry->Info[0].Play != 0 || QxHasModulator(entry->Info[0]);
        conf.record = entry->Info[0].Record != 0;
    }
    // The first nonzero type wins. If Info[0] has none and Info[1] has RxCable 3 and ModSat 2, the
    // result is RxCable with type 3, as RxCable comes earlier in kinds.
    for (int k = 0; frontEnd && entry != nullptr && k < entry->Count && conf.frontend == SimFrontEnd::None;
         k++) {
        const _QXDEVICEINFO& info = entry->Info[k];
        const std::pair<SimFrontEnd, uint8_t> kinds[] = {
            {SimFrontEnd::RxSat, info.RxSat},       {SimFrontEnd::RxCable, info.RxCable},
            {SimFrontEnd::RxTerr, info.RxTerr},     {SimFrontEnd::ModSat, info.ModSat},
            {SimFrontEnd::ModCable, info.ModCable}, {SimFrontEnd::ModTerr, info.ModTerr},
        };
        for (const auto& [kind, type] : kinds) {
            if (type != 0 && conf.frontend == SimFrontEnd::None) {
                conf.frontend = kind;
                conf.frontendType = type;
            }
        }
    }
    // This comes after the search because the default signal depends on the front end found.
    if (SimHasReceiver(conf))
        conf.rf = SimDefaultSignal(conf.frontend, conf.frontendType);
    return conf;
}

std::string CTempFarm::AddProduct(uint16_t product, bool usb,
                                  const std::function<void(SimBoardConf&)>& tweak) {
    SimBoardConf conf = CatalogueConf(product, usb);
    // The tweak runs before Add, so its changes reach both the board and the choice of images.
    if (tweak)
        tweak(conf);
    return Add(conf);
}

bool CTempFarm::Set(const std::string& node, const std::vector<std::string>& settings) {
    std::string error;
    const bool done = SimNodeSet(node, settings, error);
    EXPECT_TRUE(done) << error;
    return done;
}

SimBoardState CTempFarm::State(const std::string& node) {
    SimBoardState state;
    std::string error;
    EXPECT_TRUE(SimNodeLoadState(node, state, error)) << error;
    return state;
}

std::vector<std::string> CTempFarm::Journal(const std::string& node) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(SimNodeJournal(node, lines, error)) << error;
    return lines;
}

uint32_t CTempFarm::ModRegister(const std::string& node, uint32_t address) {
    uint32_t value = 0;
    std::string error;
    EXPECT_TRUE(SimNodeModRegister(node, address, value, error)) << error;
    return value;
}

std::string CTempFarm::AddWithQxsim(const std::string& product, const std::vector<std::string>& settings) {
    const ProgramResult added = RunProgram(QXSIM_PATH, {"add", m_path, product});
    EXPECT_EQ(added.status, 0) << added.err;
    // The node path is the first line of the output; without a newline find gives npos and the
    // whole output is taken.
    const std::string node = added.out.substr(0, added.out.find('\n'));
    if (!settings.empty())
        SetWithQxsim(node, settings);
    return node;
}

bool CTempFarm::SetWithQxsim(const std::string& node, const std::vector<std::string>& settings) {
    std::vector<std::string> args{"set", node};
    args.insert(args.end(), settings.begin(), settings.end());
    const ProgramResult set = RunProgram(QXSIM_PATH, args);
    EXPECT_EQ(set.status, 0) << set.err;
    return set.status == 0;
}

std::map<std::string, std::string> CTempFarm::Show(const std::string& node) {
    const ProgramResult shown = RunProgram(QXSIM_PATH, {"show", node});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::map<std::string, std::string> lines;
    std::istringstream text(shown.out);
    for (std::string line; std::getline(text, line);) {
        // The line is split at the first separator, so "a: b: c" gives key a and value "b: c".
        // Lines without one are skipped.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

std::string CTempFarm::Show(const std::string& node, const std::string& key) {
    const std::map<std::string, std::string> lines = Show(node);
    const auto it = lines.find(key);
    return it != lines.end() ? it->second : "<missing " + key + ">";
}

std::vector<std::string> CTempFarm::JournalFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    if (m_path.empty() || !fs::is_directory(m_path, ec))
        return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_path, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qxldvs", 0) == 0 && fs::exists(entry.path() / "violations", ec))
            files.push_back((entry.path() / "violations").string());
    }
    // Directory order is unspecified, so sorting keeps reports stable. The order is by text:
    // qxldvs10 comes before qxldvs2.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> CTempFarm::Violations() const {
    std::vector<std::string> lines;
    for (const std::string& file : JournalFiles()) {
        const std::string board = fs::path(file).parent_path().filename().string();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                lines.push_back(board + ": " + line);
        }
    }
    return lines;
}

std::vector<std::string> CTempFarm::TakeViolations() {
    // The lines are read before the files are deleted, since nothing else keeps them.
    std::vector<std::string> lines = Violations();
    for (const std::string& file : JournalFiles()) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    return lines;
}

void CTempFarm::ExpectNoViolations() const {
    const std::vector<std::string> lines = Violations();
    if (lines.empty())
        return;
    std::string list;
    for (const std::string& line : lines)
        list += "  " + line + "\n";
    ADD_FAILURE() << "The simulator rejected " << lines.size() << " access(es) in farm " << m_path << ":\n"
                  << list;
}

void CTempFarm::Finish() {
    // The check needs the journals, so it runs before the folder goes. Its failure is non-fatal,
    // so Remove still follows.
    ExpectNoViolations();
    Remove();
}
