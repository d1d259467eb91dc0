#include "sim/board/SimBoard.h"

#include "common/QxByteOrder.h"
#include "common/QxCrc32.h"
#include "common/QxFpgaMap.h"

#include "common/QxDriverPort.h"
#include "sim/farm/SimFarmText.h"
#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr auto kSlice = milliseconds(100);
// The data path and the waits look at the node folder at most this often; requests every time.
constexpr auto kFolderCheck = milliseconds(100);
// Every call looks at the description file at most this often: a blocked call wakes at least every
// kSlice, so a change is taken within kSlice.
constexpr auto kConfCheck = milliseconds(50);
constexpr auto kNoSignalTimeout = milliseconds(1000);
constexpr auto kNever = CSimDataPath::kNever;
// A read returns once this much (or all it asked for) has arrived.
constexpr uint64_t kReadChunk = 64 * 1024;

int Fail(int e) {
    errno = e;
    return -1;
}

// The calling thread's wake-up channel: an eventfd that boards write to end its wait early.
class CThreadWaker {
public:
    CThreadWaker() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~CThreadWaker() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CThreadWaker(const CThreadWaker&) = delete;
    CThreadWaker& operator=(const CThreadWaker&) = delete;
    int Fd() const { return m_fd; }
    void Drain() const {
        uint64_t count = 0;
        if (m_fd >= 0 && read(m_fd, &count, sizeof count) < 0) {
            // Nothing was pending.
        }
    }

private:
    int m_fd;
};

CThreadWaker& ThisThreadWaker() {
    thread_local CThreadWaker waker;
    return waker;
}

// A configuration image: "QXSIM-FPGA", then base= and file= lines.
bool ParseImage(const uint8_t* data, uint32_t length, std::string& base, std::string& file) {
    const std::string text(reinterpret_cast<const char*>(data), length);
    const std::string magic = "QXSIM-FPGA\n";
    if (text.compare(0, magic.size(), magic) != 0)
        return false;
    bool haveBase = false, haveFile = false;
    for (const std::string& line : SimSplit(text.substr(magic.size()), '\n')) {
        if (line.compare(0, 5, "base=") == 0) {
            base = line.substr(5);
            haveBase = true;
        } else if (line.compare(0, 5, "file=") == 0) {
            file = line.substr(5);
            haveFile = true;
        } else if (!line.empty()) {
            return false;
        }
    }
    return haveBase && haveFile;
}

} // namespace

std::shared_ptr<CSimBoard> CSimBoard::Load(const std::string& node, const SimBoardConf& conf,
                                           const SimFileStamp& stamp, std::string& error) {
    // What a program killed in the middle of saving this board left behind.
    SimRemoveStaleTemps(node);
    std::error_code ec;
    const bool haveEeprom = fs::exists(fs::path(node) / "eeprom.bin", ec);
    const bool haveState = fs::exists(fs::path(node) / "state", ec);
    SimBoardState state;
    if (!haveEeprom && !haveState) {
        // A board described by hand: it comes fresh from the factory.
        state = SimNewBoardState(conf, SimNodeNumber(node));
        if (!SimNodeSaveState(node, state, error))
            return nullptr;
    } else if (!SimNodeLoadState(node, state, error)) {
        return nullptr;
    }
    return std::shared_ptr<CSimBoard>(new CSimBoard(node, conf, stamp, state));
}

CSimBoard::CSimBoard(std::string node, const SimBoardConf& conf, const SimFileStamp& stamp,
                     const SimBoardState& state)
    : m_node(std::move(node)), m_number(SimNodeNumber(m_node)), m_conf(conf), m_confStamp(stamp),
      m_state(state) {
    const Clock::time_point now = Clock::now();
    m_confCheckedAt = now;
    // Holding the folder open keeps its inode in use, so a folder made anew under the same name never
    // gets the same identity.
    m_folderFd = open(m_node.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folder {};
    if (m_folderFd >= 0 && fstat(m_folderFd, &folder) == 0) {
        m_folderDevice = folder.st_dev;
        m_folderInode = folder.st_ino;
    }
    m_folderCheckedAt = now;
    const auto wake = [this] { WakeAll(); };
    m_data = std::make_unique<CSimDataPath>(m_node, m_conf, m_state.words, wake, now);
    m_pids = std::make_unique<CSimPidTable>(m_conf, m_journal);
    m_control =
        std::make_unique<CSimControlBlock>(m_conf, m_state.words, *m_data, *m_pids, m_journal, wake, now);
    m_map.Map(CSimControlBlock::kFirst, CSimControlBlock::kLast, *m_control);
    m_map.Map(CSimPidTable::kPort, CSimPidTable::kPort + 3, *m_pids);
    if (SimHasModulator(m_conf)) {
        m_mailbox = std::make_unique<CSimMailbox>(
            m_conf, m_state, [this](const std::string& text) { Note(text); },
            [this] { m_modChanged = true; });
        m_map.Map(CSimMailbox::kFirst, CSimMailbox::kLast, *m_mailbox);
    }
    if (SimHasFlash(m_conf)) {
        m_flash = std::make_unique<CSimFlash>(m_node, m_conf, *m_data);
        m_map.Map(CSimFlash::kFirst, CSimFlash::kLast, *m_flash);
        m_data->SetHook(m_flash.get());
    }
    m_i2c = std::make_unique<CSimI2cBus>(m_conf, m_journal, SimMakeI2cDevices(m_conf));
    m_i2c->LoadState(m_state.chips);
    // A pulse left high (the program died in it) still holds the chips.
    m_i2c->HoldReset(QX_F_FRONTEND_RESET.Test(m_state.words.data()));
    MapI2cMaster();
    // A receiver's input reaches the record path only while one of its chips delivers the stream
    // (a receiver whose chips are not simulated keeps the plain input model).
    if (SimHasReceiver(m_conf) && !m_i2c->Empty())
        m_data->SetGate([this] { return m_i2c->DeliversTs(Now()); });
}

void CSimBoard::MapI2cMaster() {
    if (m_i2cMaster) {
        m_i2cMaster->Abandon(Now());
        m_map.Unmap(*m_i2cMaster);
    }
    m_i2cMaster = std::make_unique<CSimI2cMaster>(m_conf, *m_i2c, m_journal, m_state.configured);
    m_map.Map(CSimI2cMaster::kFirst, CSimI2cMaster::kLast, *m_i2cMaster);
    m_map.Map(CSimI2cMaster::kReadFirst, CSimI2cMaster::kReadLast, *m_i2cMaster);
}

bool CSimBoard::CollectChips() {
    return m_i2c->CollectState(m_state.chips);
}

void CSimBoard::Note(const std::string& text) {
    if (m_vanished)
        return;
    if (m_journalFd < 0)
        m_journalFd = SimNodeOpenJournal(m_node);
    if (m_journalFd >= 0)
        SimJournalAppend(m_journalFd, text);
}

CSimBoard::~CSimBoard() {
    if (m_folderFd >= 0)
        close(m_folderFd);
    if (m_journalFd >= 0)
        close(m_journalFd);
}

void CSimBoard::ApplyConf(const SimBoardConf& conf, const SimFileStamp& stamp) {
    const Lock lock(m_lock);
    const Clock::time_point now = Clock::now();
    m_confCheckedAt = now;
    TakeConf(conf, stamp, now);
}

void CSimBoard::FollowConf(Clock::time_point now) {
    if (m_vanished || now - m_confCheckedAt < kConfCheck)
        return;
    m_confCheckedAt = now;
    SimFileStamp stamp;
    if (!SimNodeConfStamp(m_node, stamp) || stamp == m_confStamp)
        return;
    // A description that cannot be read or parsed (a hand edit half written) leaves the board as it
    // is; its next version is read again.
    SimBoardConf conf;
    std::string error;
    if (!SimNodeLoadConf(m_node, conf, stamp, error)) {
        m_confStamp = stamp;
        return;
    }
    TakeConf(conf, stamp, now);
}

void CSimBoard::TakeConf(const SimBoardConf& conf, const SimFileStamp& stamp, Clock::time_point now) {
    m_confStamp = stamp;
    // What happened under the old description is accounted first: counters, the output's drain and the
    // input's arrivals.
    m_control->UpdateCounters(now);
    m_data->Drain(now);
    m_data->Regate(now);
    SimBoardConf next = conf;
    SimKeepIdentity(m_conf, next);
    m_conf = next;
    m_data->LoadStream();
    m_data->Reanchor(now);
    m_data->Regate(now);
    WakeAll();
}

bool CSimBoard::Shutdown(std::string& error) {
    const Lock lock(m_lock);
    StopPlay();
    StopRecord();
    if (m_mailbox && SimModPresent(m_conf, m_state) && m_mailbox->Modulator().CoreInReset())
        Note("note: the core is left in reset at close");
    // A board that is gone keeps nothing: its folder is neither written again nor created anew.
    if (Gone(Clock::now(), true))
        return true;
    CollectChips();
    return SaveState(error);
}

bool CSimBoard::Vanished() {
    const Lock lock(m_lock);
    return Gone(Clock::now(), true);
}

void CSimBoard::WakeHandle(SSimHandle& handle) {
    const Lock lock(m_lock);
    handle.closed = true;
    WakeAll();
}

bool CSimBoard::SaveState(std::string& error) {
    m_modDirty = false;
    m_modSavedAt = Clock::now();
    if (m_flash && !m_flash->Save(error))
        return false;
    return SimNodeSaveState(m_node, m_state, error);
}

// ---- Board time ----

SSimNow CSimBoard::Now() const {
    const Clock::time_point real = Clock::now();
    return {real, real + m_waited};
}

CSimBoard::Clock::time_point CSimBoard::BoardTime() {
    const Lock lock(m_lock);
    return Now().board;
}

int CSimBoard::HardwareWait(SSimHandle& handle, uint32_t ms) {
    {
        const Lock lock(m_lock);
        if (handle.closed)
            return Fail(EBADF);
        FollowConf(Clock::now());
        // A break ends the wait as a signal ends a driver's sleep: no time passes for the hardware.
        if (QxDriverInterrupt.load() != 0)
            return Fail(EINTR);
        if (!m_conf.realWaits) {
            m_waited += milliseconds(ms);
            return 0;
        }
    }
    // Real waits pass on the board's clock by themselves; a break ends them early.
    return QxInterruptibleSleep(ms);
}

void CSimBoard::CJournal::Violation(const std::string& text) {
    // Nothing is written into the folder of a board that is gone; a journal that cannot be written
    // costs the program nothing.
    if (m_board.m_vanished)
        return;
    std::string error;
    SimNodeAddViolation(m_board.m_node, text, error);
}

// ---- Waiting ----

CSimBoard::Wait CSimBoard::WaitUntil(Lock& lock, Clock::time_point deadline) {
    // A break the user asked for ends every blocked call, as the signal itself does in a real driver.
    if (QxDriverInterrupt.load() != 0)
        return Wait::Signal;
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = deadline - now > kSlice ? now + kSlice : deadline;
    const int64_t ns = std::max<int64_t>(0, duration_cast<nanoseconds>(until - now).count());
    const CThreadWaker& waker = ThisThreadWaker();
    const int fd = waker.Fd();
    if (fd >= 0) {
        waker.Drain();
        m_waiters.push_back(fd);
    }
    lock.unlock();
    pollfd p{fd, POLLIN, 0};
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // ppoll ends early with EINTR when a signal handler runs in this thread, as a driver's
    // interruptible wait does.
    const int rc = ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, &ts, nullptr);
    const int e = errno;
    lock.lock();
    if (fd >= 0) {
        const auto it = std::find(m_waiters.begin(), m_waiters.end(), fd);
        if (it != m_waiters.end())
            m_waiters.erase(it);
        waker.Drain();
    }
    return (rc < 0 && e == EINTR) || QxDriverInterrupt.load() != 0 ? Wait::Signal : Wait::Done;
}

// ---- Vanishing ----

bool CSimBoard::Gone(Clock::time_point now, bool force) {
    if (m_vanished)
        return true;
    if (m_conf.vanish && m_moved >= *m_conf.vanish) {
        Vanish();
        return true;
    }
    if (!force && now - m_folderCheckedAt < kFolderCheck)
        return false;
    m_folderCheckedAt = now;
    struct stat folder {};
    if (stat(m_node.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_dev != m_folderDevice ||
        folder.st_ino != m_folderInode) {
        Vanish();
        return true;
    }
    return false;
}

void CSimBoard::Vanish() {
    m_vanished = true;
    // Both directions go with the board; StopPlay and StopRecord wake every blocked call.
    StopPlay();
    StopRecord();
}

uint64_t CSimBoard::MovableBytes(uint64_t want) const {
    if (!m_conf.vanish)
        return want;
    return std::min(want, *m_conf.vanish > m_moved ? *m_conf.vanish - m_moved : 0);
}

void CSimBoard::Moved(uint64_t bytes) {
    m_moved += bytes;
    if (m_conf.vanish && m_moved >= *m_conf.vanish)
        Vanish();
}

void CSimBoard::WakeAll() {
    const uint64_t one = 1;
    for (const int fd : m_waiters) {
        if (write(fd, &one, sizeof one) < 0) {
            // The counter is already set: the waiter wakes anyway.
        }
    }
}

// ---- Registers ----

int CSimBoard::RegisterTransfer(bool write, uint8_t* data, uint32_t length) {
    const uint32_t start = m_regStart;
    if (data == nullptr || length == 0 || length > CSimRegisterMap::kMaxTransfer ||
        start + length > CSimRegisterMap::kSpace)
        return Fail(EINVAL);
    const SSimNow now = Now();
    // A modulator needs its settling time after an upload before its registers are used.
    if (m_settlingSince) {
        const auto since = duration_cast<milliseconds>(now.board - *m_settlingSince);
        if (since < kModulatorSettle)
            m_journal.Violation(std::string("register ") + (write ? "write" : "read") + " " +
                                std::to_string(since.count()) + " ms of board time after the FPGA upload; " +
                                "the modulator needs " + std::to_string(kModulatorSettle.count()) + " ms");
        m_settlingSince.reset();
    }
    m_modChanged = false;
    const std::string violation =
        write ? m_map.Write(now, start, data, length) : m_map.Read(now, start, data, length);
    if (!violation.empty())
        m_journal.Violation(violation);
    // The front-end reset line follows control word 0.
    if (write)
        m_i2c->HoldReset(QX_F_FRONTEND_RESET.Test(m_state.words.data()));
    // The modulator's registers and the chips' state are saved as they change (at most every
    // kModSaveInterval, and at close), so the state on disk follows the hardware.
    m_modDirty = m_modDirty || m_modChanged;
    // The chips' state text is compared at most every kModSaveInterval (and at close), not after every
    // transfer: building it on each of the thousands of transfers a tune makes would slow the bus.
    if (now.real - m_chipsCollectedAt >= kModSaveInterval) {
        m_chipsCollectedAt = now.real;
        if (CollectChips())
            m_modDirty = true;
    }
    // The program's status polls follow the chips towards lock: the stream resumes when it comes.
    m_data->Regate(now.real);
    if (m_modDirty && !m_vanished && now.real - m_modSavedAt >= kModSaveInterval) {
        std::string error;
        SaveState(error);
    }
    return 0;
}

int CSimBoard::Upload(const uint8_t* data, uint32_t length) {
    // Reconfiguring the FPGA ends whatever its data paths were doing.
    StopPlay();
    StopRecord();
    m_pids->Clear();
    std::string base, file;
    int mode = -1;
    if (!m_conf.uploadFail && ParseImage(data, length, base, file) &&
        (base == m_conf.fpga || base == m_conf.fpgaDefault) && file.compare(0, base.size(), base) == 0) {
        const std::string suffix = file.substr(base.size());
        for (int i = 0; i < QX_FPGA_MODE_COUNT; i++) {
            if (suffix == QxFpgaModeSuffix[i])
                mode = i;
        }
    }
    m_state.configured = mode >= 0;
    m_state.image = mode >= 0 ? file : std::string();
    m_state.mode = mode;
    // The driver remembers what it loaded, by length and CRC-32.
    m_state.imageLength = mode >= 0 ? length : 0;
    m_state.imageCrc = mode >= 0 ? QxCrc32(data, length) : 0;
    // A new configuration starts the modulator from its power-on values.
    SimModPowerOn(m_conf, m_state.mod);
    if (m_mailbox)
        m_mailbox->PowerOn();
    if (mode >= 0 && SimHasModulator(m_conf))
        m_settlingSince = Now().board;
    // A new master for the new configuration; the chips behind it keep their state.
    MapI2cMaster();
    std::string error;
    if (!SaveState(error))
        return Fail(EIO);
    return mode >= 0 ? 0 : Fail(EIO);
}

// ---- Requests ----

int CSimBoard::Control(SSimHandle& handle, uint32_t request, QxRequestRecord& record) {
    if ((request & 0xFFFFFF00u) != QxRequest(0)) // direction, record size and type 0xA7
        return Fail(EINVAL);
    const uint32_t number = request & 0xFFu; // request number
    const QxRequestFields f = QxUnpackRequest(record);
    const auto* in = static_cast<const uint8_t*>(f.in);
    auto* out = static_cast<uint8_t*>(f.out);
    const auto hasIn = [&](uint32_t size) { return in != nullptr && f.inLen >= size; };
    const auto hasOut = [&](uint32_t size) { return out != nullptr && f.outLen >= size; };
    const auto answer = [&](uint32_t written) {
        QxSetRequestOutLen(record, written);
        return 0;
    };

    const Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    const Clock::time_point now = Clock::now();
    // Register transfers and their status come by the thousand (an I2C transaction is several), and the
    // FIFO status with every look of a running transfer: they look at the node folder at most every
    // kFolderCheck, as the data path does; every other request each time.
    const bool frequent = number == QXREQ_REG_WRITE || number == QXREQ_REG_READ ||
                          number == QXREQ_REG_START || number == QXREQ_REG_STATUS ||
                          number == QXREQ_FIFO_STATUS;
    if (Gone(now, !frequent))
        return Fail(ENODEV);
    FollowConf(now);
    if (!QxKnownRequest(number))
        return Fail(EINVAL);
    if (m_conf.fail.count(number) != 0)
        return Fail(EIO);

    switch (number) {
    case QXREQ_RESET_DEVICE:
        StopPlay();
        StopRecord();
        m_map.ClearStatus();
        m_pids->Rewind();
        return 0;
    case QXREQ_HW_INFO: {
        if (!hasOut(16))
            return Fail(EINVAL);
        memset(out, 0, 16);
        out[0] = m_conf.usb ? QX_BUS_USB : QX_BUS_PCI;      // bus
        out[1] = m_conf.revision;                           // hardware revision
        out[2] = static_cast<uint8_t>(m_conf.product);      // product identifier, low byte
        out[3] = static_cast<uint8_t>(m_conf.product >> 8); // product identifier, high byte
        QxPutLE32(out + 4, m_number);                       // node number
        QxPutLE32(out + 8, static_cast<uint32_t>(SimSerialNumber(m_conf.product, m_number))); // board word
        return answer(16);
    }
    case QXREQ_IDENTIFICATION:
        if (!hasOut(6))
            return Fail(EINVAL);
        memset(out, 0, 6);
        out[0] = m_conf.revision;                           // hardware revision
        out[4] = static_cast<uint8_t>(m_conf.product);      // product identifier, low byte
        out[5] = static_cast<uint8_t>(m_conf.product >> 8); // product identifier, high byte
        return answer(6);
    case QXREQ_USB_SPEED:
        if (!m_conf.usb || !hasOut(1))
            return Fail(EINVAL);
        out[0] = 1; // high speed
        return answer(1);
    case QXREQ_FPGA_STATUS:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = m_state.configured ? QX_FPGA_STATUS_CONFIGURED : 0;
        return answer(1);
    case QXREQ_FPGA_IMAGE:
        if (!hasOut(QX_FPGA_IMAGE_RECORD_SIZE))
            return Fail(EINVAL);
        QxPutFpgaImageRecord(out, {m_state.imageLength, m_state.imageCrc});
        return answer(QX_FPGA_IMAGE_RECORD_SIZE);
    case QXREQ_REG_STATUS:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = static_cast<uint8_t>(m_map.Status() | m_conf.regStatus);
        return answer(1);
    case QXREQ_FIFO_STATUS: {
        if (!hasOut(1))
            return Fail(EINVAL);
        uint8_t status[CSimDataPath::kFifoStatusBytes];
        m_data->Regate(now);
        m_data->FifoStatus(now, status);
        const uint32_t written = std::min(f.outLen, CSimDataPath::kFifoStatusBytes);
        memcpy(out, status, written);
        return answer(written);
    }
    case QXREQ_REG_START:
        if (!hasIn(1))
            return Fail(EINVAL);
        m_regStart = in[0];
        return 0;
    case QXREQ_REG_WRITE:
        return RegisterTransfer(true, const_cast<uint8_t*>(in), f.inLen);
    case QXREQ_REG_READ:
        if (RegisterTransfer(false, out, f.outLen) != 0)
            return -1;
        return answer(f.outLen);
    case QXREQ_START_PLAY:
        if (!m_state.configured || !m_conf.play)
            return Fail(EIO);
        return m_data->StartPlay(now);
    case QXREQ_STOP_PLAY:
        StopPlay();
        return 0;
    case QXREQ_START_RECORD:
        if (!m_state.configured || !m_conf.record)
            return Fail(EIO);
        m_data->StartRecord(now);
        return 0;
    case QXREQ_STOP_RECORD:
        StopRecord();
        return 0;
    case QXREQ_LOAD_FPGA:
        if (!hasIn(1))
            return Fail(EINVAL);
        return Upload(in, f.inLen);
    case QXREQ_EEPROM_WRITE: {
        if (!hasIn(1) || m_eepromAddress + uint64_t{f.inLen} > QX_EEPROM_SIZE)
            return Fail(EINVAL);
        std::copy(in, in + f.inLen, m_state.eeprom.begin() + m_eepromAddress);
        if (m_mailbox)
            Note("eeprom write at " + std::to_string(m_eepromAddress) + ": " + std::to_string(f.inLen) +
                 " bytes");
        std::string error;
        return SimNodeSaveEeprom(m_node, m_state.eeprom, error) ? 0 : Fail(EIO);
    }
    case QXREQ_EEPROM_READ:
        if (m_conf.eepromUnreadable)
            return Fail(EIO);
        if (!hasOut(1) || m_eepromAddress + uint64_t{f.outLen} > QX_EEPROM_SIZE)
            return Fail(EINVAL);
        std::copy(m_state.eeprom.begin() + m_eepromAddress,
                  m_state.eeprom.begin() + m_eepromAddress + f.outLen, out);
        return answer(f.outLen);
    case QXREQ_RESET_PLAY_FIFO:
        m_data->ResetPlayFifo(now);
        WakeAll();
        return 0;
    case QXREQ_LOCATION:
        if (!hasOut(4))
            return Fail(EINVAL);
        if (m_conf.usb) {
            out[0] = static_cast<uint8_t>(m_number + 1); // port
            out[1] = 0;
            out[2] = 0;
            out[3] = 1; // hub
        } else {
            out[0] = 0;                                  // bus
            out[1] = static_cast<uint8_t>(m_number);     // device
            out[2] = 0;                                  // function
            out[3] = static_cast<uint8_t>(m_number + 1); // slot
        }
        return answer(4);
    case QXREQ_EEPROM_ADDRESS: {
        if (!hasIn(4))
            return Fail(EINVAL);
        const uint32_t address = QxGetLE32(in);
        if (address >= QX_EEPROM_SIZE)
            return Fail(EINVAL);
        m_eepromAddress = address;
        return 0;
    }
    case QXREQ_BUS_TYPE:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = m_conf.usb ? QX_BUS_USB : QX_BUS_PCI;
        return answer(1);
    default:
        return Fail(EINVAL);
    }
}

bool CSimBoard::Admit(const SSimHandle& handle, const void* buf, size_t n, bool play, size_t& want,
                      long& result) {
    result = 0;
    if (handle.closed)
        result = Fail(EBADF);
    else if (Gone(Clock::now(), false))
        result = Fail(ENODEV);
    if (result != 0)
        return false;
    FollowConf(Clock::now());
    if (!(play ? m_data->Playing() : m_data->Recording()))
        result = Fail(EIO);
    else if (play && m_conf.playRefuse)
        result = Fail(EAGAIN);
    if (result != 0)
        return false;
    const std::optional<uint32_t>& cut = play ? m_conf.shortWrite : m_conf.shortRead;
    want = static_cast<size_t>(MovableBytes(cut ? std::min<size_t>(n, *cut) : n));
    if (want != 0 && buf == nullptr)
        result = Fail(EFAULT);
    return want != 0 && result == 0;
}

long CSimBoard::Read(SSimHandle& handle, void* buf, size_t n) {
    Lock lock(m_lock);
    size_t want = 0;
    long result = 0;
    if (!Admit(handle, buf, n, false, want, result))
        return result;
    const uint64_t generation = m_data->RecordGeneration();
    const Clock::time_point started = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        FollowConf(now);
        m_data->Regate(now);
        const uint64_t arrived = m_data->Arrived(now);
        const uint64_t position = m_data->Position();
        const uint64_t available = arrived > position ? arrived - position : 0;
        // Like a driver with a receive queue: a read returns once a good chunk (or all it asked for) is
        // there, and hands over what has arrived up to the size asked for. When the input has stopped
        // and the rest will never come, what did arrive is handed over rather than held back.
        const uint64_t enough = std::min<uint64_t>(want, kReadChunk);
        const bool stopped = m_data->ArrivalAt(position + enough) == kNever;
        if (available >= enough || (stopped && available > 0)) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(available, want));
            uint64_t from = 0;
            const std::shared_ptr<const CSimInputStream> stream =
                m_data->Take(static_cast<uint8_t*>(buf), take, from);
            Moved(take);
            lock.unlock();
            // The stream never changes, so it is copied out without the board's lock.
            if (stream)
                stream->Fill(from, static_cast<uint8_t*>(buf), take);
            return static_cast<long>(take);
        }
        Clock::time_point deadline = m_data->ArrivalAt(position + enough);
        if (!m_data->RecordSignal()) {
            if (now - started >= kNoSignalTimeout)
                return Fail(ETIMEDOUT);
            deadline = started + kNoSignalTimeout;
        }
        if (WaitUntil(lock, deadline) == Wait::Signal)
            return Fail(EINTR);
        if (Gone(Clock::now(), false))
            return Fail(ENODEV);
        if (handle.closed || m_data->RecordGeneration() != generation)
            return Fail(EINTR);
    }
}

long CSimBoard::Write(SSimHandle& handle, const void* buf, size_t n) {
    Lock lock(m_lock);
    size_t want = 0;
    long result = 0;
    if (!Admit(handle, buf, n, true, want, result))
        return result;
    const auto* bytes = static_cast<const uint8_t*>(buf);
    const uint64_t generation = m_data->PlayGeneration();
    size_t accepted = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        FollowConf(now);
        m_data->Drain(now);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(m_data->Room(), want - accepted));
        if (take > 0) {
            if (!m_data->Accept(bytes + accepted, take))
                return accepted > 0 ? static_cast<long>(accepted) : Fail(EIO);
            accepted += take;
            Moved(take);
            if (accepted == want)
                return static_cast<long>(want);
            continue;
        }
        if (WaitUntil(lock, m_data->RoomAt(now, want - accepted)) == Wait::Signal)
            return accepted > 0 ? static_cast<long>(accepted) : Fail(EINTR);
        // What the board accepted before it went is reported; the next call fails.
        if (Gone(Clock::now(), false))
            return accepted > 0 ? static_cast<long>(accepted) : Fail(ENODEV);
        if (handle.closed || m_data->PlayGeneration() != generation)
            return Fail(EINTR);
    }
}

int CSimBoard::Poll(SSimHandle& handle, bool forWrite, int timeoutMs) {
    Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    const Clock::time_point end = timeoutMs < 0 ? kNever : Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (Gone(now, false))
            return Fail(ENODEV);
        FollowConf(now);
        Clock::time_point ready;
        if (forWrite) {
            // A write that would fail at once does not block either.
            if (!m_data->Playing())
                return 1;
            m_data->Drain(now);
            if (m_data->Room() > 0)
                return 1;
            ready = m_data->RoomAt(now, 1);
        } else {
            if (!m_data->Recording())
                return 1;
            m_data->Regate(now);
            const uint64_t packet = m_data->RecordPacket();
            const uint64_t arrived = m_data->Arrived(now);
            const uint64_t position = m_data->Position();
            const uint64_t available = arrived > position ? arrived - position : 0;
            ready = m_data->ArrivalAt(position + packet);
            // A packet is there, or the input has stopped with less than a packet left to hand over.
            if (available >= packet || (available > 0 && ready == kNever))
                return 1;
        }
        if (now >= end)
            return 0;
        if (WaitUntil(lock, std::min(ready, end)) == Wait::Signal || handle.closed)
            return Fail(EINTR);
    }
}
