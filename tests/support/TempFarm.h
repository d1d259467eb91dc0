// A farm of simulated boards in a temporary folder, for tests: made under $TMPDIR (default /tmp) and
// removed with the object. Boards are added in-process through the simulator's farm functions or by
// running qxsim, the way a user would. The simulator keeps a journal of the accesses it rejected in
// each board's node folder (FARM/qxldvsN/violations, one line per access); Finish() fails the running
// test when any line is there, unless the test took them with TakeViolations() first.
#pragma once

#include "board/QXDeviceRecords.h"
#include "sim/farm/SimFarm.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A folder of its own under $TMPDIR (default /tmp) named prefix.XXXXXX; empty when it cannot be made.
std::string MakeTempFolder(const std::string& prefix);

class CTempFarm {
public:
    // Makes the folder; with pointSeam, QXLDVS_SIM names it until the farm is removed, so the
    // driver seam of this process reaches the farm.
    explicit CTempFarm(const std::string& prefix = "qxfarm", bool pointSeam = false);
    ~CTempFarm();
    CTempFarm(const CTempFarm&) = delete;
    CTempFarm& operator=(const CTempFarm&) = delete;

    // False when the folder could not be made (Path() is then empty).
    bool Made() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // In-process: adds a board of conf and its model's images; the node path (empty on failure, which
    // fails the test).
    std::string Add(const SimBoardConf& conf);
    // The catalogue row of a product, or null when the catalogue does not know it.
    static const _QXDEVICETABLE_* CatalogueEntry(uint16_t product, bool usb = false);
    // A board of the product as the catalogue describes it: its images (QXUNKNOWN for a product the
    // catalogue does not know), with directions its play and record paths, and with frontEnd the front
    // end of its first sub-device that has one (as `qxsim add` sets it; a modulator board then has its
    // register mailbox and modulator hardware).
    static SimBoardConf CatalogueConf(uint16_t product, bool usb = false, bool directions = false,
                                      bool frontEnd = false);
    std::string AddProduct(uint16_t product, bool usb = false,
                           const std::function<void(SimBoardConf&)>& tweak = {});
    // Applies qxsim-style KEY=VALUE settings to a node; false (and a test failure) when refused.
    static bool Set(const std::string& node, const std::vector<std::string>& settings);
    // The persisted state of a node (a test failure when it cannot be read).
    static SimBoardState State(const std::string& node);

    // Through the qxsim program: adds a board of the product (as "qxsim add" takes it, e.g. "0x0121")
    // and applies settings with "qxsim set"; the node path qxsim printed.
    std::string AddWithQxsim(const std::string& product, const std::vector<std::string>& settings = {});
    static bool SetWithQxsim(const std::string& node, const std::vector<std::string>& settings);
    // The "key: value" lines of "qxsim show NODE" (empty when it failed, which fails the test).
    static std::map<std::string, std::string> Show(const std::string& node);
    // One value of Show, or "<missing KEY>".
    static std::string Show(const std::string& node, const std::string& key);

    // The lines of a modulator board's journal (mailbox register writes, EEPROM writes, observations).
    static std::vector<std::string> Journal(const std::string& node);
    // How many mute-unmute brackets on 0x800 the node's journal holds (each application of the RF
    // settings is one).
    static int MuteBrackets(const std::string& node) { return SimCountMuteBrackets(Journal(node)); }
    // A modulator register of the node as a read would answer it (a test failure when it cannot be read).
    static uint32_t ModRegister(const std::string& node, uint32_t address);

    // The lines of every board's violations journal, each as "qxldvsN: line".
    std::vector<std::string> Violations() const;
    // Returns the journal lines and empties the journals: for tests that provoke rejected accesses on
    // purpose and check them.
    std::vector<std::string> TakeViolations();
    // Fails the running test, listing the lines, when any journal holds one.
    void ExpectNoViolations() const;
    // ExpectNoViolations, then Remove.
    void Finish();
    // Removes the folder (and lets go of QXLDVS_SIM when this farm set it). Idempotent.
    void Remove();

private:
    std::vector<std::string> JournalFiles() const;

    std::string m_path;
    bool m_seam = false;
};
