// A receiver whose tuner sits behind its demodulator's repeater and whose demodulator answers the
// readings itself: reset, initialisation, status, BER and signal strength forward to it.
#pragma once

#include "frontend/FrontEnd.h"

#include <memory>
#include <utility>

template <typename Demod, typename Tuner> class CRecvDemodFrontEnd : public CFrontEnd {
public:
    ~CRecvDemodFrontEnd() override {
        // The tuner first: it talks through the demodulator's repeater.
        m_pTuner.reset();
        m_pDemod.reset();
    }
    CRecvDemodFrontEnd(const CRecvDemodFrontEnd&) = delete;
    CRecvDemodFrontEnd& operator=(const CRecvDemodFrontEnd&) = delete;

protected:
    // Takes demod, makes the tuner on its repeater with makeTuner, then initialises and resets the
    // demodulator; info answers code 1.
    template <typename MakeTuner>
    CRecvDemodFrontEnd(const src_frontend_info* info, std::unique_ptr<Demod> demod, MakeTuner makeTuner)
        : CFrontEnd(info), m_pDemod(std::move(demod)), m_pTuner(makeTuner(m_pDemod->Repeater())) {
        m_pDemod->init();
        m_pDemod->reset();
    }

    int32_t Reset() override {
        m_pDemod->reset();
        return SRC_OK;
    }
    int32_t Init() override { return m_pDemod->init(); }
    int32_t ReadStatus(uint32_t* status) override {
        *status = m_pDemod->get_status();
        return SRC_OK;
    }
    int32_t ReadBer(uint32_t* ber) override {
        *ber = m_pDemod->get_ber();
        return SRC_OK;
    }
    int32_t ReadSignalStrength(uint16_t* strength) override {
        *strength = static_cast<uint16_t>(m_pDemod->get_sigstrength());
        return SRC_OK;
    }

    std::unique_ptr<Demod> m_pDemod;
    std::unique_ptr<Tuner> m_pTuner;
};
