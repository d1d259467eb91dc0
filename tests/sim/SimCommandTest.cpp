// The qxsim command run as a program: model list, adding boards, showing and editing them.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"
#include "devices/qxdeviceinfo.h"

#include <cstring>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using SimCommand = SimFarmTest;

// Runs the built command as a separate process, so the tests see just what a user would: exit
// status, standard output and standard error.
ProgramResult Qxsim(const std::vector<std::string>& args) {
    return RunProgram(QXSIM_PATH, args);
}

// A name may fill all 30 characters and leave no terminator, so the length is bounded by the
// field's size.
std::string Name(const char (&field)[30]) {
    return std::string(field, strnlen(field, sizeof field));
}

// The text takes six characters and a terminator, which fits the buffer for any 16-bit value.
std::string Hex4(uint16_t v) {
    char buf[8];
    snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// "key: value" lines of show.
std::map<std::string, std::string> Fields(const std::string& out) {
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first separator, so a value may itself contain ": ". A line without one
        // fails the test but does not stop the parsing, and a repeated key keeps its last value.
        const size_t colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << line;
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
}

// The first model of a table that the predicate accepts.
template <typename Pred> const _QXDEVICETABLE_* FindModel(bool usb, Pred pred) {
    const int count = usb ? GetNumberOfDevTableUSB() : GetNumberOfDevTablePCI();
    // Entry 0 is skipped, as it is when the expected model list is built below. The result is null
    // when no model fits, which callers must check before using it.
    for (int i = 1; i < count; i++) {
        const _QXDEVICETABLE_* entry = usb ? pDeviceTableUSB[i] : pDeviceTablePCI[i];
        if (pred(*entry))
            return entry;
    }
    return nullptr;
}

// Looks the product up in the table of the other bus, so it holds for a product that the caller
// took from its own bus's table. Such a product leaves no doubt about the bus when it is added
// without --bus.
bool OnlyIn(bool usb, uint16_t product) {
    _QXDEVICETABLE_ key{};
    key.ProductId = product;
    return usb ? SearchForPCIQXDeviceInfo(&key) == nullptr : SearchForUSBQXDeviceInfo(&key) == nullptr;
}

TEST_F(SimCommand, ModelsListsEverySubDeviceOfBothTablesAfterAHeader) {
    std::string expected = "product\tbus\tsub-device\tname\tcapabilities\n";
    // PCI models come before USB models. The order matters because the whole output is compared as
    // one string.
    for (const bool usb : {false, true}) {
        const int count = usb ? GetNumberOfDevTableUSB() : GetNumberOfDevTablePCI();
        for (int i = 1; i < count; i++) {
            const _QXDEVICETABLE_& entry = *(usb ? pDeviceTableUSB[i] : pDeviceTablePCI[i]);
            for (int k = 0; k < entry.Count; k++) {
                const _QXDEVICEINFO& d = entry.Info[k];
                // Sub-devices are numbered from 1 in the output, so Info[0] is printed as 1.
                expected += Hex4(entry.ProductId) + (usb ? "\tusb\t" : "\tpci\t") + std::to_string(k + 1) +
                            "\t" + Name(d.FriendlyName);
                // The array order is the column order. A capability with value 0 is left out of
                // the line, while DeviceType is printed even when it is 0.
                const std::pair<const char*, int> fields[] = {
                    {"Play", d.Play},         {"Record", d.Record},  {"RxSat", d.RxSat},
                    {"RxCable", d.RxCable},   {"RxTerr", d.RxTerr},  {"ModSat", d.ModSat},
                    {"ModCable", d.ModCable}, {"ModTerr", d.ModTerr}};
                for (const auto& [name, value] : fields) {
                    if (value != 0)
                        expected += std::string("\t") + name + "=" + std::to_string(value);
                }
                expected += "\tDeviceType=" + std::to_string(d.DeviceType) + "\n";
            }
        }
    }
    // With empty tables the header alone would match and the test would prove nothing, so at least
    // one PCI model is required.
    ASSERT_NE(expected.find("\tpci\t"), std::string::npos) << "the catalogue has no models";
    const ProgramResult r = Qxsim({"models"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

TEST_F(SimCommand, AddCreatesBoardsThatTheDriverServes) {
    // The model must both play and record in its first sub-device and be absent from the USB
    // table, since the add below names no bus.
    const _QXDEVICETABLE_* pci = FindModel(false, [](const _QXDEVICETABLE_& e) {
        return e.Info[0].Play != 0 && e.Info[0].Record != 0 && OnlyIn(false, e.ProductId);
    });
    const _QXDEVICETABLE_* usb =
        FindModel(true, [](const _QXDEVICETABLE_& e) { return OnlyIn(true, e.ProductId); });
    ASSERT_NE(pci, nullptr);
    ASSERT_NE(usb, nullptr);
    // Neither folder exists yet, so add has to create the farm along with its parent.
    const std::string farm = m_farm + "/new/farm";

    ProgramResult r = Qxsim({"add", farm, Hex4(pci->ProductId)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, farm + "/qxldvs0\n");
    // The product is given without its 0x prefix this time, and the options use both spellings: a
    // value as the next argument and one after an equals sign.
    r = Qxsim({"add", farm, Hex4(usb->ProductId).substr(2), "--input-rate", "0", "--packet=204",
               "--no-signal", "--unpaced"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, farm + "/qxldvs1\n");

    // The model's images are in the farm, and the driver knows each board for what it is.
    for (const _QXDEVICETABLE_* model : {pci, usb}) {
        EXPECT_TRUE(fs::exists(farm + "/" + Name(model->Info[0].FpgaFileName) + "_DVB_PLAY.dv3cfg"));
        EXPECT_TRUE(fs::exists(farm + "/" + Name(model->Info[0].FpgaDefaultFileName) + "_DVB_DEFAULT.hwcfg"));
    }
    // The farm made by the command is not the fixture's own, so the variable is overwritten before
    // the first of its nodes is opened.
    setenv(QX_SIM_ENV, farm.c_str(), 1);
    for (int n = 0; n < 2; n++) {
        Node node(farm + "/qxldvs" + std::to_string(n));
        uint8_t id[6] = {};
        uint32_t len = 6;
        ASSERT_EQ(Request(node.h, QXREQ_IDENTIFICATION, nullptr, 0, id, len), 0);
        // The identifier arrives low byte first: 0x41 in byte 4 and 0x01 in byte 5 give 0x0141.
        EXPECT_EQ(id[4] | id[5] << 8, (n == 0 ? pci : usb)->ProductId);
        // The PCI board comes up configured and the USB board empty, which is also why show
        // reports no image for the second board.
        EXPECT_EQ(FpgaStatus(node.h), n == 0 ? 0x04 : 0x00);
    }

    const std::map<std::string, std::string> shown = Fields(Qxsim({"show", farm + "/qxldvs1"}).out);
    // The values given to add appear next to settings it was not given, such as stall-read. Only
    // these keys are compared, so show may print further fields.
    const std::map<std::string, std::string> expected = {
        {"product", Hex4(usb->ProductId)},
        {"bus", "usb"},
        {"name", Name(usb->Info[0].FriendlyName)},
        {"fpga status", "empty"},
        {"fpga image", "none"},
        {"rate", "0"},
        {"packet", "204"},
        {"signal", "off"},
        {"pace", "off"},
        {"stall-read", "off"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(shown.count(key) ? shown.at(key) : "(missing)", value) << key;
}

TEST_F(SimCommand, ShowReportsWhatTheBoardKeeps) {
    const std::string path = Add();
    std::map<std::string, std::string> shown = Fields(Qxsim({"show", path}).out);
    EXPECT_EQ(shown["fpga status"], "configured");
    EXPECT_EQ(shown["fpga image"], "QXTESTDEF_DVB_DEFAULT.hwcfg");
    EXPECT_EQ(shown["eeprom close marker"], "255");
    EXPECT_EQ(shown["eeprom stored control words"], "none");
    EXPECT_EQ(shown["eeprom serial number"], std::to_string(SimSerialNumber(0x0121, 0)));
    std::string serial;
    // Builds the text from the lowest byte up. Each step adds two digits and a space, so the
    // string joins directly to the eight unused ff bytes.
    for (int i = 0; i < 8; i++) {
        char b[4];
        snprintf(b, sizeof b, "%02x ", static_cast<unsigned>((SimSerialNumber(0x0121, 0) >> (8 * i)) & 0xFF));
        serial += b;
    }
    EXPECT_EQ(shown["eeprom 0x010"], serial + "ff ff ff ff ff ff ff ff")
        << "serial number bytes, little-endian";
    EXPECT_EQ(shown["eeprom 0x190"], "ff ff ff ff ff ff ff ff ff ff ff ff") << "the last 12 bytes";

    // Close the board the way the program does: stored register record, marker, check bytes.
    {
        Node node(path);
        SetWord(node.h, 2, 0x02625A00);
        // Four leading bytes and 18 words of four bytes make 76; the resize pads the record with
        // zeros to the 80 bytes written.
        std::vector<uint8_t> record = {0xEE, 0xFB, 0, 0};
        for (uint32_t w = 0; w < 18; w++) {
            const std::vector<uint8_t> b = LEBytes(0xA0000000u + w);
            record.insert(record.end(), b.begin(), b.end());
        }
        record.resize(80);
        // EEPROM address 16 is where the private area starts, so this is private offset 152. The
        // record ends at offset 231, short of the marker at 244.
        ASSERT_EQ(EepromAddress(node.h, 16 + 152), 0);
        ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, record.data(), 80, nullptr, 0), 0);
        const SimBoardState state = State(path);
        // Copies private offsets 0 to 244, the range the checksum covers. The marker is its last
        // byte and is set to 1 here because the sums must include the value written further down.
        std::vector<uint8_t> area(state.eeprom.begin() + 16, state.eeprom.begin() + 16 + 245);
        area[244] = 1;
        // Two running sums modulo 255, the second adding up the first, so that the order of the
        // bytes counts as well as their values.
        int sum1 = 0, sum2 = 0;
        for (const uint8_t b : area) {
            sum1 = (sum1 + b) % 255;
            sum2 = (sum2 + sum1) % 255;
        }
        const int x = (sum1 + sum2) % 255;
        // The two check bytes bring both sums back to 0. With sums of 10 and 20, x is 30 and the
        // first byte is 225: the sums become 235 and 0. The second byte is then 20, which makes
        // them 0 and 0.
        const std::vector<uint8_t> tail = {1, static_cast<uint8_t>(255 - x),
                                           static_cast<uint8_t>(255 - ((sum1 + 255 - x) % 255))};
        // One write stores the marker at offset 244 and the check bytes at 245 and 246, just
        // behind the range they cover.
        ASSERT_EQ(EepromAddress(node.h, 16 + 244), 0);
        ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, tail.data(), 3, nullptr, 0), 0);
    }
    shown = Fields(Qxsim({"show", path}).out);
    EXPECT_EQ(shown["eeprom close marker"], "1");
    EXPECT_EQ(shown["eeprom checksum"], "consistent");
    // Show lists the first seven of the 18 stored words, which is why each word was given a
    // different value.
    EXPECT_EQ(shown["eeprom stored control words"],
              "0xa0000000 0xa0000001 0xa0000002 0xa0000003 0xa0000004 0xa0000005 0xa0000006");
    EXPECT_EQ(shown["control word 2"], "0x02625a00");

    // One byte more in the checked range and the checksum no longer holds.
    Node node(path);
    const uint8_t changed = 0x42;
    // Offset 100 lies inside the summed range and the stored check bytes are left as they were, so
    // the sums no longer come out at 0.
    ASSERT_EQ(EepromAddress(node.h, 16 + 100), 0);
    ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, &changed, 1, nullptr, 0), 0);
    EXPECT_EQ(Fields(Qxsim({"show", path}).out)["eeprom checksum"], "inconsistent");
}

TEST_F(SimCommand, ShowNamesTheFieldsOfTheControlWords) {
    const std::string path = Add();
    struct Case {
        int word;
        uint32_t value;
        const char* shown;
    };
    // Names come in ascending bit order, and a set bit without a name is printed by its number.
    // 0x08016001 has bits 0, 13, 14, 16 and 27 set, giving four names and bit27. Bits 9 and 10 of
    // word 0 form one field, so 3 << 9 is shown as not_restored=3.
    const Case cases[] = {
        {0, 0, "none"},
        {0, 0x08016001, "record_dvb input_sel_a input_sel_b record_spi bit27"},
        {0, 3u << 9 | 1u << 29 | 1u << 31, "not_restored=3 frontend_reset record_running"},
        {1, 0x80004041, "play_dvb remux_a remux_b output_running"},
        {1, 1u << 5 | 1u << 9 | 1u << 30, "play_tsp_bit5 bit9 play_fifo_reset"},
    };
    for (const Case& c : cases) {
        {
            // The inner scope closes the node before show runs, so what is printed is what the
            // board kept after the close.
            Node node(path);
            SetWord(node.h, c.word, c.value);
        }
        const std::string key = "control word " + std::to_string(c.word) + " fields";
        EXPECT_EQ(Fields(Qxsim({"show", path}).out)[key], c.shown) << std::hex << c.value;
    }
}

TEST_F(SimCommand, SetChangesTheInputModelAndFaults) {
    const std::string path = Add();
    // Several keys go into one call. The fail list mixes decimal and hexadecimal and is shown in
    // one form, as two-digit hexadecimal.
    const ProgramResult r =
        Qxsim({"set", path, "rate=1000", "fail=9,0x0B", "stall-write=4096", "signal=off", "output=out.ts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::map<std::string, std::string> shown = Fields(Qxsim({"show", path}).out);
    EXPECT_EQ(shown.at("rate"), "1000");
    EXPECT_EQ(shown.at("fail"), "0x09,0x0b");
    EXPECT_EQ(shown.at("stall-write"), "4096");
    EXPECT_EQ(shown.at("signal"), "off");
    // A relative name would depend on the folder of whichever process opens the board later, so it
    // has to be stored as an absolute path.
    EXPECT_TRUE(fs::path(shown.at("output")).is_absolute()) << shown.at("output");
    Node node(path);
    // The node is opened after the change, so EIO shows that the fault setting reaches the driver
    // and is not merely printed by show.
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_START, "\0", 1, nullptr, 0), EIO);
}

TEST_F(SimCommand, SetGivesTheBoardASerialNumberOrAnEepromThatCannotBeRead) {
    const std::string path = Add();
    struct Case {
        const char* value;
        const char* shown;
    };
    // Decimal and hexadecimal are both taken and shown as decimal. The last value is 2^63 - 1, the
    // largest accepted.
    const Case cases[] = {{"4242", "4242"}, {"0x10", "16"}, {"9223372036854775807", "9223372036854775807"}};
    for (const Case& c : cases) {
        const ProgramResult r = Qxsim({"set", path, std::string("serial=") + c.value});
        EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
        EXPECT_EQ(Fields(Qxsim({"show", path}).out)["eeprom serial number"], c.shown) << c.value;
    }
    // A negative number, 2^63 as the first value too large, trailing letters, an empty value and a
    // prefix without digits.
    for (const char* bad : {"-1", "9223372036854775808", "12ab", "", "0x"}) {
        const ProgramResult r = Qxsim({"set", path, std::string("serial=") + bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("bad value for serial"), std::string::npos) << bad << ": " << r.err;
    }
    // The refused values must leave the last accepted one in place.
    EXPECT_EQ(Fields(Qxsim({"show", path}).out)["eeprom serial number"], "9223372036854775807");

    // The serial number sits little-endian at private offset 0, where the driver reads it.
    ASSERT_EQ(Qxsim({"set", path, "serial=0x0102030405060708"}).status, 0);
    uint8_t bytes[8] = {};
    {
        Node node(path);
        ASSERT_EQ(EepromAddress(node.h, 16), 0);
        ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_READ, nullptr, 0, bytes, sizeof bytes), 0);
        EXPECT_EQ(bytes[0], 0x08);
        EXPECT_EQ(bytes[7], 0x01);
    }
    ASSERT_EQ(Qxsim({"set", path, "eeprom=unreadable"}).status, 0);
    EXPECT_EQ(Fields(Qxsim({"show", path}).out)["eeprom"], "unreadable");
    {
        Node node(path);
        // Setting the address still succeeds on an unreadable EEPROM; only the read that follows
        // fails.
        ASSERT_EQ(EepromAddress(node.h, 16), 0);
        EXPECT_EQ(RequestErrno(node.h, QXREQ_EEPROM_READ, nullptr, 0, bytes, sizeof bytes), EIO);
    }
    // The fault can be taken back, and the same read then succeeds again.
    ASSERT_EQ(Qxsim({"set", path, "eeprom=ok"}).status, 0);
    Node node(path);
    ASSERT_EQ(EepromAddress(node.h, 16), 0);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_EEPROM_READ, nullptr, 0, bytes, sizeof bytes), 0);
}

TEST_F(SimCommand, ShowOfAFarmListsItsBoardsInNodeOrder) {
    const std::string farm = m_farm + "/listed";
    for (const char* product : {"0x0141", "0x0301", "0x0141"})
        ASSERT_EQ(Qxsim({"add", farm, product}).status, 0);
    // Node 10 sorts after node 2, and a folder that is no node is left out.
    fs::rename(farm + "/qxldvs2", farm + "/qxldvs10");
    // The rename left number 2 free, and add takes that gap rather than the number after the
    // highest.
    ASSERT_EQ(Qxsim({"add", farm, "0x0301"}).out, farm + "/qxldvs2\n");
    // It has a node's name but nothing in it, so the name alone must not get it listed.
    fs::create_directory(farm + "/qxldvs7");
    _QXDEVICETABLE_ key{};
    key.ProductId = 0x0141;
    const std::string flash = Name(SearchForPCIQXDeviceInfo(&key)->Info[0].FriendlyName);
    key.ProductId = 0x0301;
    const std::string dvbc = Name(SearchForPCIQXDeviceInfo(&key)->Info[0].FriendlyName);
    const ProgramResult r = Qxsim({"show", farm});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "node\tproduct\tbus\tname\n" + farm + "/qxldvs0\t0x0141\tpci\t" + flash + "\n" + farm +
                         "/qxldvs1\t0x0301\tpci\t" + dvbc + "\n" + farm + "/qxldvs2\t0x0301\tpci\t" + dvbc +
                         "\n" + farm + "/qxldvs10\t0x0141\tpci\t" + flash + "\n");
    // A folder without boards is neither.
    const ProgramResult empty = Qxsim({"show", farm + "/qxldvs7"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("no such node or farm"), std::string::npos) << empty.err;
}

TEST_F(SimCommand, ArgumentErrorsExitWithStatusTwo) {
    // This board takes qxldvs0. An add that was wrongly accepted below would therefore create
    // qxldvs1, whose absence is checked at the end.
    const std::string path = Add();
    // A model that exists on PCI alone is needed for the case that asks for it on the USB bus and
    // must be refused.
    const _QXDEVICETABLE_* pciOnly =
        FindModel(false, [](const _QXDEVICETABLE_& e) { return OnlyIn(false, e.ProductId); });
    ASSERT_NE(pciOnly, nullptr);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a fragment looked for in the error output. The case with rate=1 and
    // packet=100 pairs a good setting with a bad one, to show that neither is stored.
    const Case cases[] = {
        {{}, "usage: qxsim"},
        {{"frobnicate"}, "unknown command"},
        {{"models", "extra"}, "models takes no arguments"},
        {{"add", m_farm}, "needs a farm folder and a product"},
        {{"add", m_farm, "zz"}, "bad product identifier"},
        {{"add", m_farm, "0xfffe"}, "unknown product 0xfffe"},
        {{"add", m_farm, "0x0000"}, "unknown product 0x0000"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--bus", "usb"}, "on the USB bus"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--bus", "isa"}, "bad bus"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--packet", "200"}, "bad value for packet"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--input-rate", "fast"}, "bad value for rate"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--input-file", "/no/such.ts"}, "no such input file"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--input-rate"}, "needs a value"},
        {{"add", m_farm, Hex4(pciOnly->ProductId), "--colour"}, "unknown option"},
        {{"show"}, "exactly one node"},
        {{"show", m_farm + "/qxldvs9"}, "no such node"},
        {{"set", path}, "at least one KEY=VALUE"},
        {{"set", m_farm + "/qxldvs9", "rate=1"}, "no such node"},
        {{"set", path, "colour=red"}, "unknown key"},
        {{"set", path, "product=0x0101"}, "unknown key"},
        {{"set", path, "rate=1", "packet=100"}, "bad value for packet"},
        {{"set", path, "rate"}, "not KEY=VALUE"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        const ProgramResult r = Qxsim(c.args);
        EXPECT_EQ(r.status, 2) << what;
        // Errors go to standard error alone, so a script reading the output never takes a message
        // for a result.
        EXPECT_EQ(r.out, "") << what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    // Nothing was added, and the refused settings left the board alone.
    EXPECT_FALSE(fs::exists(m_farm + "/qxldvs1"));
    // Still the rate the board was added with: the rate=1 that came before the bad packet size was
    // not applied on its own.
    EXPECT_EQ(Fields(Qxsim({"show", path}).out)["rate"], "38000000");
}

} // namespace
