// A board whose front end is a scripted receiver, for the receiver controllers and their settings
// reports without chips: it answers each code from the values set here, logs what it was sent, and
// fails the codes it is told to. A failing code still writes its value, as real receivers do, so a
// caller that takes it anyway shows up.
#pragma once

#include "board/QXBoard.h"
#include "frontend/DvbSource.h"
#include "frontend/DvbT2Records.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

class CFakeReceiverBoard : public CQXBoard {
public:
    CFakeReceiverBoard() : CQXBoard(nullptr, nullptr) {}
    // The catalogue fields the board answers with (all zero otherwise).
    void SetDeviceInfo(const _QXDEVICEINFO& info) { m_DeviceInfo = info; }

    int DvbSource(uint32_t code, void* param) override {
        sent.push_back(code);
        switch (code) {
        case SRC_READ_STATUS:
            Put(param, status);
            break;
        case SRC_READ_BER:
            Put(param, ber);
            break;
        case SRC_READ_SIGNAL_STRENGTH:
            Put(param, strength); // two bytes only
            break;
        case SRC_READ_SNR:
            Put(param, snr);
            break;
        case SRC_SET_TONE:
        case SRC_SET_VOLTAGE:
        case SRC_ENABLE_HIGH_LNB_VOLTAGE:
            lnbValues.push_back(*static_cast<const uint32_t*>(param));
            break;
        case SRC_READ_CORRECTED_BLOCKS:
            Put(param, corrected);
            break;
        case SRC_SET_FRONTEND:
            tuned = *static_cast<const src_frontend_parameters*>(param);
            break;
        case SRC_GET_FRONTEND:
            Put(param, readBack);
            break;
        case SRC_LOAD_CONFIG: {
            // Only the words a stored record fills; the caller's others stay as they were.
            auto* record = static_cast<src_frontend_parameters*>(param);
            record->word[SRC_PARAM_FREQUENCY] = stored.word[SRC_PARAM_FREQUENCY];
            record->word[SRC_PARAM_BANDWIDTH] = stored.word[SRC_PARAM_BANDWIDTH];
            break;
        }
        case SRC_T2_GET_L1PRE:
            Put(param, l1pre);
            break;
        case SRC_T2_GET_L1POST:
            Put(param, l1post);
            break;
        case SRC_T2_GET_PRESET:
            Put(param, preset);
            break;
        case SRC_T2_GET_PLP_INFO: {
            auto* info = static_cast<sony_dvb_dvbt2_plp_info_t*>(param);
            plpSelector = info->selector;
            *info = plp;
            info->selector = plpSelector;
            break;
        }
        default:
            break;
        }
        return failing.count(code) != 0 ? 0 : 1;
    }

    // What the receiver reports.
    uint32_t status = 0;
    uint32_t ber = 0;
    uint16_t strength = 0;
    uint32_t snr = 0;
    uint32_t corrected = 0;
    src_frontend_parameters readBack{};
    src_frontend_parameters stored{}; // code 36: words 0 and 2
    sony_dvb_dvbt2_l1pre_t l1pre{};
    sony_dvb_dvbt2_l1post_t l1post{};
    sony_dvb_demod_t2_preset_t preset{};
    sony_dvb_dvbt2_plp_info_t plp{};
    std::set<uint32_t> failing;

    // What it was sent.
    std::vector<uint32_t> sent;
    src_frontend_parameters tuned{};
    std::vector<uint32_t> lnbValues; // the values of the LNB codes, in order
    uint32_t plpSelector = 0xFFFFFFFF;

private:
    template <typename T> static void Put(void* param, const T& value) {
        memcpy(param, &value, sizeof value);
    }
};

// A controller driving the fake board; it lets go of the board before the controller closes it.
template <typename Controller> class CFakeBoardController : public Controller {
public:
    explicit CFakeBoardController(CQXBoard* board) { this->m_pBoard = board; }
    ~CFakeBoardController() override { this->m_pBoard = nullptr; }
};
